/*
 * Shows desktop notifications through the session bus and reports clicks on them. The constructor
 * starts a thread with its own GLib main context, and public calls post their work there, so the
 * connection, the owner's name and the id maps are used on that thread alone and need no lock.
 * Only the click handler is set from the caller's thread, hence its mutex. A send first learns
 * whether the server reads markup, then records the id the server gave, by which a later signal
 * finds the user data. Result and click callbacks run on the service thread too.
 */
#include "platform/linux/dbus_notifier.hpp"

#include <future>

#include "platform/linux/session_bus.hpp"

namespace nv::platform::linux_impl {

namespace {

// Serves both as the bus name and as the interface name in calls and signals.
constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

using Reply = std::function<void(GVariant* reply, GError* error)>;

// Starts an asynchronous call; the reply arrives on the calling thread's main context.
void call(GDBusConnection* bus, const char* dest, const char* path, const char* iface, const char* method,
          GVariant* params, const GVariantType* reply_type, Reply reply) {
  // The callback outlives this function, so it moves to the heap; the completion lambda takes it
  // back and frees it after one run.
  auto* holder = new Reply(std::move(reply));
  g_dbus_connection_call(
      bus, dest, path, iface, method, params, reply_type, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        std::unique_ptr<Reply> r(static_cast<Reply*>(data));
        GErrorOut error;
        // The reply is null exactly when the error is set. Both are released after the callback,
        // so strings borrowed from them with "&s" must be copied if kept.
        GVariantRef v(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, error.out()));
        (*r)(v.get(), error.get());
      },
      holder);
}

// Drops GDBus's prefix: "GDBus.Error:org.example.Failed: no server" becomes "no server".
std::string error_text(GError* error) {
  if (!error) return "unknown error";
  GChars remote(g_dbus_error_get_remote_error(error));
  if (remote) g_dbus_error_strip_remote_error(error);
  return error->message;
}

}  // namespace

DbusNotifier::DbusNotifier(std::string app_name, std::string bus_address)
    : app_name_(std::move(app_name)),
      bus_address_(std::move(bus_address)),
      context_(g_main_context_new()),
      loop_(g_main_loop_new(context_.get(), FALSE)) {
  std::promise<void> started;
  thread_ = std::thread([this, &started] {
    // Must come before connect_bus: GDBus delivers signals and replies to the context that was the
    // thread's default when they were requested.
    g_main_context_push_thread_default(context_.get());
    connect_bus();
    started.set_value();
    g_main_loop_run(loop_.get());
    if (bus_) {
      if (signal_sub_) g_dbus_connection_signal_unsubscribe(bus_.get(), signal_sub_);
      if (owner_sub_) g_dbus_connection_signal_unsubscribe(bus_.get(), owner_sub_);
      bus_.reset();
    }
    // Let replies still in flight run their callbacks (they answer "lost").
    while (g_main_context_iteration(context_.get(), FALSE)) {
    }
    g_main_context_pop_thread_default(context_.get());
  });
  // Once this returns, either bus_ or connect_error_ is set, so a send never meets a half-made
  // connection.
  started.get_future().wait();
}

DbusNotifier::~DbusNotifier() {
  // Posted, not called directly: a quit that came before the thread entered g_main_loop_run would
  // be lost and join would hang. For the same reason of joining, the destructor must not run
  // inside one of the callbacks.
  run_on_service_thread([this] { g_main_loop_quit(loop_.get()); });
  thread_.join();
}

void DbusNotifier::run_on_service_thread(std::function<void()> fn) {
  auto* holder = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      context_.get(), G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Runs the function once; the destroy notify below then deletes it.
        return G_SOURCE_REMOVE;
      },
      holder, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void DbusNotifier::connect_bus() {
  GErrorOut error;
  bus_.reset(connect_session_bus(bus_address_, error.out()));
  if (!bus_) {
    connect_error_ = error.message("no session bus");
    return;
  }
  // No sender is given here, so signals from any process arrive; on_signal compares the sender
  // with owner_.
  signal_sub_ = g_dbus_connection_signal_subscribe(
      bus_.get(), nullptr, kName, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* signal, GVariant* params,
         gpointer self) { static_cast<DbusNotifier*>(self)->on_signal(sender, signal, params); },
      this, nullptr);
  track_owner();
}

// Clicks are believed only from the process that holds the service's name.
void DbusNotifier::track_owner() {
  owner_sub_ = g_dbus_connection_signal_subscribe(
      bus_.get(), "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus", kName,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params, gpointer p) {
        auto* self = static_cast<DbusNotifier*>(p);
        const gchar *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        g_variant_get(params, "(&s&s&s)", &name, &old_owner, &new_owner);
        // Empty when the service left the bus; on_signal then ignores everything until a new owner
        // appears.
        self->owner_ = new_owner;
        // Another server: its ids and its markup support are its own.
        self->body_markup_.reset();
        self->by_id_.clear();
        self->data_of_.clear();
      },
      this, nullptr);
  // NameOwnerChanged tells only of later changes, so the present owner has to be asked for. With
  // no owner the call fails and owner_ stays empty.
  call(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
       g_variant_new("(s)", kName), G_VARIANT_TYPE("(s)"), [this](GVariant* reply, GError*) {
         if (!reply) return;
         const gchar* owner = nullptr;
         g_variant_get(reply, "(&s)", &owner);
         // A change signal handled before this reply has already set the owner and is kept.
         if (owner_.empty()) owner_ = owner;
       });
}

void DbusNotifier::on_signal(const gchar* sender, const gchar* signal, GVariant* params) {
  if (!sender || owner_.empty() || owner_ != sender) return;
  // The type is checked first because g_variant_get requires a value that matches its format.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* action = nullptr;
    g_variant_get(params, "(u&s)", &id, &action);
    auto it = data_of_.find(id);
    // The server may announce ids of other programs' notifications; those are not in the map.
    if (it == data_of_.end()) return;
    std::function<void(const std::string&)> handler;
    {
      // The handler is copied under the lock and called outside it, so it may itself call
      // set_click_handler without deadlock.
      std::lock_guard lock(click_mutex_);
      handler = on_click_;
    }
    if (handler) handler(it->second);
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(params, "(uu)", &id, &reason);
    data_of_.erase(id);
    // Forgets the caller's id as well: if 7 closes, an entry "a" -> 7 goes and "b" -> 8 stays, and
    // the next "a" is shown as new.
    for (auto it = by_id_.begin(); it != by_id_.end();) it = it->second == id ? by_id_.erase(it) : std::next(it);
  }
}

void DbusNotifier::send(const Notification& n, std::function<void(Result<void>)> done) {
  run_on_service_thread([this, n, done = std::move(done)]() mutable {
    if (!bus_) return done(Err("No notification service: " + connect_error_));
    // The capability answer is reused until the service changes owner; after a failed query it
    // stays unset and the next send asks again.
    if (body_markup_) return notify(n, std::move(done));
    call(bus_.get(), kName, kPath, kName, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
         [this, n, done = std::move(done)](GVariant* reply, GError* error) mutable {
           if (!reply) return done(Err(error_text(error)));
           bool markup = false;
           GVariantIter* caps = nullptr;
           g_variant_get(reply, "(as)", &caps);
           GVariantIterRef iter(caps);
           const gchar* cap = nullptr;
           while (g_variant_iter_next(iter.get(), "&s", &cap)) markup = markup || g_strcmp0(cap, "body-markup") == 0;
           body_markup_ = markup;
           notify(n, std::move(done));
         });
  });
}

// Needs body_markup_ to be set, which both paths in send ensure.
void DbusNotifier::notify(const Notification& n, std::function<void(Result<void>)> done) {
  std::string body = n.body;
  // A server with markup would parse "a < b", so it gets "a &lt; b"; one without would show the
  // escape literally.
  if (*body_markup_) {
    body = take_gchars(g_markup_escape_text(body.c_str(), -1));
  }
  // Zero asks for a new notification; a known server id replaces the one still shown.
  uint32_t replaces = 0;
  if (auto it = by_id_.find(n.id); it != by_id_.end()) replaces = it->second;

  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions come as pairs of key and label; "default" is the one invoked by clicking the
  // notification itself.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string("message-new-instant"));
  auto* params = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), replaces, "", n.title.c_str(), body.c_str(),
                               &actions, &hints, -1);
  call(bus_.get(), kName, kPath, kName, "Notify", params, G_VARIANT_TYPE("(u)"),
       [this, id = n.id, data = n.user_data, done = std::move(done)](GVariant* reply, GError* error) {
         if (!reply) return done(Err(error_text(error)));
         guint32 server_id = 0;
         g_variant_get(reply, "(u)", &server_id);
         // The server may answer with another id than the one to be replaced: if 5 becomes 9, the
         // data under 5 is dropped and a late click on it finds nothing.
         if (auto old = by_id_.find(id); old != by_id_.end() && old->second != server_id) data_of_.erase(old->second);
         by_id_[id] = server_id;
         data_of_[server_id] = data;
         done({});
       });
}

// Desktop notifications need no consent: they can be shown exactly when a server answers.
void DbusNotifier::query_server(std::function<void(std::string)> done) {
  run_on_service_thread([this, done = std::move(done)] {
    if (!bus_) return done("denied");
    call(bus_.get(), kName, kPath, kName, "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
         [done](GVariant* reply, GError*) { done(reply ? "granted" : "denied"); });
  });
}

void DbusNotifier::permission(std::function<void(std::string)> done) { query_server(std::move(done)); }
// There is no prompt to show, so asking gives the same answer as looking.
void DbusNotifier::request_permission(std::function<void(std::string)> done) { query_server(std::move(done)); }

// A click already being handled may still run the previous handler after this returns, since
// on_signal works on a copy.
void DbusNotifier::set_click_handler(std::function<void(const std::string& user_data)> on_click) {
  std::lock_guard lock(click_mutex_);
  on_click_ = std::move(on_click);
}

}  // namespace nv::platform::linux_impl
