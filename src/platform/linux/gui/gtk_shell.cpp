#include "platform/linux/gui/gtk_shell.hpp"

#include <errno.h>
#include <malloc.h>

#include "app/logging.hpp"
#include "base/glib_ref.hpp"
#include "platform/linux/gui/linux_services.hpp"
#include "platform/linux/gui/main_window.hpp"
#include "platform/linux/gui/render_node.hpp"

namespace nv::platform {

void prepare_process() {
  // The program runs a handful of threads: two malloc arenas serve them, where glibc would open up
  // to eight per core, each keeping its own pages of freed memory (about 0.8 MiB at rest here).
  mallopt(M_ARENA_MAX, 2);
}

std::unique_ptr<DesktopShell> create_desktop_shell(const AppContext& app_ctx, const Settings& settings,
                                                   bool automation) {
  linux_impl::prepare_painting();
  return std::make_unique<linux_impl::GtkShell>(app_ctx, settings, automation);
}

}  // namespace nv::platform

namespace nv::platform::linux_impl {

namespace {
// The set-up hook runs once the first page has loaded and been answered, or this long after the
// window opened.
constexpr guint kSetupLatestSeconds = 2;
// Start-up frees much of what it allocated (the page's decoded files, the set-up's work), but
// the allocator keeps freed pages for reuse: given back once, this long after the set-up hook.
constexpr guint kTrimAfterSetupSeconds = 3;

// Whether a copy of the app already holds its name on the session bus: this launch then only hands
// it its arguments (registering says so for certain; this asks before the page is started).
bool another_copy_runs(const std::string& identifier) {
  GObjectRef<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return false;
  GVariantRef reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", identifier.c_str()), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
  gboolean owned = FALSE;
  if (reply) g_variant_get(reply.get(), "(b)", &owned);
  return owned;
}
}  // namespace

GtkShell::GtkShell(const AppContext& app_ctx, const Settings& settings, bool automation)
    : product_name_(app_ctx.config.product_name),
      display_(settings.env("DISPLAY").value_or("")),
      automation_(automation),
      app_ctx_(&app_ctx),
      events_([this](const std::string& e, std::string p) {
        outbox_.push_back({e, std::move(p)});
      }) {
  queue_.set_event_sink([this](std::vector<PageEvent>& events) { deliver_events(events); });
  // The page first: its processes start (WebKit's libraries, some 150 ms) while the application
  // registers and the window is made. GTK names the window's class after the program, named as the
  // application would name it; without a display, the application's own start says so.
  if (!g_get_prgname()) g_set_prgname(program_invocation_short_name);
  if (!another_copy_runs(app_ctx.config.identifier) && gtk_init_check(nullptr, nullptr)) window_ = make_window();
  app_.reset(gtk_application_new(app_ctx.config.identifier.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE));
  g_signal_connect(app_.get(), "command-line", G_CALLBACK(&GtkShell::on_command_line), this);
  GErrorOut err;
  if (!g_application_register(G_APPLICATION(app_.get()), nullptr, err.out())) {
    log().warn("Single-instance is off: registering with the session bus failed: {}", err.message(""));
  } else if (!g_application_get_dbus_connection(G_APPLICATION(app_.get()))) {
    // GLib then runs every launch as a first one, silently.
    log().warn("Single-instance is off: there is no session bus, so a second launch starts a second copy");
  }
}

GtkShell::~GtkShell() {
  window_.reset();
  services_.reset();
}

Services& GtkShell::services() {
  if (!services_) services_ = std::make_unique<LinuxServices>(*this, app_.get(), product_name_, display_);
  return services_->services;
}

bool GtkShell::is_remote() const { return g_application_get_is_remote(G_APPLICATION(app_.get())); }

int GtkShell::run(int argc, char** argv, ShellHooks hooks) {
  hooks_ = std::move(hooks);
  // A second launch only hands its arguments over. One that started its page all the same (both
  // launched at once) drops it before it loads anything.
  if (is_remote()) window_.reset();
  int status = g_application_run(G_APPLICATION(app_.get()), argc, argv);
  return started_ ? exit_code_ : status;
}

int GtkShell::on_command_line(GApplication*, GApplicationCommandLine* cmdline, gpointer self_ptr) {
  auto* self = static_cast<GtkShell*>(self_ptr);
  int argc = 0;
  GStrings argv(g_application_command_line_get_arguments(cmdline, &argc));
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  if (g_application_command_line_get_is_remote(cmdline)) {
    const gchar* cwd = g_application_command_line_get_cwd(cmdline);
    if (self->hooks_.second_launch)
      self->hooks_.second_launch(args, cwd ? std::filesystem::path(cwd) : std::filesystem::path());
  } else {
    self->first_launch(args);
  }
  return 0;
}

void GtkShell::first_launch(const std::vector<std::string>& args) {
  if (started_) return;
  started_ = true;
  // The app lives on with its window hidden, until Quit.
  g_application_hold(G_APPLICATION(app_.get()));

  GObjectRef<GSimpleAction> quit_action(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit_action.get(), "activate",
                   G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) { static_cast<GtkShell*>(self)->quit(0); }),
                   this);
  g_action_map_add_action(G_ACTION_MAP(app_.get()), G_ACTION(quit_action.get()));
  const gchar* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app_.get(), "app.quit", quit_accels);

  if (!window_) window_ = make_window();
  window_->open(app_.get());
  has_window_ = true;
  // The set-up hook (tray, shortcuts, watched folders, ...) waits until the first page has loaded
  // and its first command was answered: the page needs none of it, and the load often ends before
  // the page's module has asked its first question. A page held up does not hold it.
  launch_args_ = args;
  g_timeout_add_seconds(
      kSetupLatestSeconds,
      +[](gpointer self) {
        static_cast<GtkShell*>(self)->run_setup();
        return G_SOURCE_REMOVE;
      },
      this);
}

std::unique_ptr<MainWindow> GtkShell::make_window() {
  MainWindow::Hooks wh;
  // The shell's hooks come with run(), before the main loop brings the page's first call.
  wh.invoke = [this](Invocation inv) { hooks_.invoke(std::move(inv)); };
  wh.closed = [this] {
    if (hooks_.main_window_closed) hooks_.main_window_closed();
  };
  wh.page_reset = [this] { events_.page_reset(); };
  wh.page_loaded = [this] {
    page_loaded_ = true;
    if (page_answered_) run_setup();
  };
  wh.first_answer = [this] {
    page_answered_ = true;
    if (page_loaded_) run_setup();
  };
  wh.open_external = [this](const std::string& url) {
    if (hooks_.open_external) hooks_.open_external(url);
  };
  wh.automation_closed = [this] {
    // Not from inside the view's own signal: destroy it from the main loop, then end.
    post_to_main([this] {
      window_.reset();
      has_window_ = false;
    });
    quit(0);
  };
  wh.files_dropped = [this](std::vector<std::string> paths) {
    Value payload = Value::object();
    payload["paths"] = Value::array();
    for (auto& p : paths) payload["paths"].push_back(std::move(p));
    emit("drag-drop", payload);
  };
  return std::make_unique<MainWindow>(*app_ctx_, queue_, automation_, std::move(wh));
}

void GtkShell::run_setup() {
  if (setup_done_) return;
  setup_done_ = true;
  if (hooks_.setup) post_to_main([this] { hooks_.setup(launch_args_); });
  g_timeout_add_seconds(
      kTrimAfterSetupSeconds,
      +[](gpointer) {
        malloc_trim(0);
        return G_SOURCE_REMOVE;
      },
      nullptr);
}

void GtkShell::post_to_main(std::function<void()> fn) { queue_.post(std::move(fn)); }

void GtkShell::emit(const std::string& event, const Value& payload) { queue_.post_events({{event, dump(payload)}}); }

void GtkShell::emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken) {
  std::vector<PageEvent> events;
  events.reserve(payloads.size());
  for (const auto& p : payloads) events.push_back({event, dump(p)});
  // The last of them carries the token: once the page has taken it, it has taken them all.
  if (!events.empty()) events.back().taken = std::move(taken);
  queue_.post_events(std::move(events));
}

void GtkShell::deliver_events(std::vector<PageEvent>& events) {
  for (auto& e : events) {
    size_t before = outbox_.size();
    events_.emit(e.name, std::move(e.payload_json));
    // An event the hub keeps for later, or drops, lets go of its token now.
    if (e.taken && outbox_.size() > before) outbox_.back().taken = std::move(e.taken);
  }
  flush_events();
}

void GtkShell::flush_events() {
  if (outbox_.empty() || !window_) return outbox_.clear();
  // The names only: payloads can carry sign-in links.
  if (log().should_log(spdlog::level::debug))
    for (const auto& e : outbox_) log().debug("Event {} delivered to the page", escape_log_text(e.name));
  window_->deliver_events(std::move(outbox_));
  outbox_.clear();
}

void GtkShell::show_main_window(bool unminimize) {
  post_to_main([this, unminimize] {
    if (window_) window_->show(unminimize);
  });
}

void GtkShell::hide_main_window() {
  post_to_main([this] {
    if (window_) window_->hide();
  });
}

bool GtkShell::has_main_window() const { return has_window_; }

void GtkShell::quit(int code) {
  post_to_main([this, code] {
    exit_code_ = code;
    g_application_quit(G_APPLICATION(app_.get()));
  });
}

void GtkShell::start_dragging() {
  if (window_) window_->start_dragging();
}

void GtkShell::toggle_maximize() {
  if (window_) window_->toggle_maximize();
}

uint64_t GtkShell::listen(const std::string& event) {
  uint64_t id = events_.listen(event);
  flush_events();  // the events kept for it, ahead of the answer
  return id;
}

void GtkShell::unlisten(const std::string& event, uint64_t id) { events_.unlisten(event, id); }

}  // namespace nv::platform::linux_impl
