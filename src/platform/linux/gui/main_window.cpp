#include "platform/linux/gui/main_window.hpp"

#include <libsoup/soup.h>
#include <sodium.h>

#include <algorithm>

#include "app/logging.hpp"
#include "base/ascii.hpp"
#include "base/glib_ref.hpp"
#include "base/links.hpp"
#include "platform/linux/gui/bridge_script.hpp"
#include "platform/linux/gui/render_node.hpp"
#include "platform/linux/gui/window_icons.hpp"

namespace nv::platform::linux_impl {

namespace {

using UserScriptRef = Owned<WebKitUserScript, webkit_user_script_unref>;
using ScriptReplyRef = Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref>;
using ApplicationInfoRef = Owned<WebKitApplicationInfo, webkit_application_info_unref>;

std::string random_secret() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  char hex[sizeof bytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

bool secrets_equal(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  return colon == std::string_view::npos ? std::string_view{} : uri.substr(0, colon);
}

std::string without_fragment(std::string_view uri) { return std::string(uri.substr(0, uri.find('#'))); }

// Addresses no frame of the window may load, decided before anything is loaded: WebKit reports
// neither a response nor the frame for them, so a frame's own navigation and one it makes of the
// window look alike, and the window would be left on an empty document without its bridge.
// Another host of the app's scheme has no page to serve; an empty document is never the app's
// (a new frame keeps its first, empty one all the same).
const char* never_loaded(std::string_view uri) {
  auto scheme = lower_ascii(scheme_of(uri));
  if (scheme == kAppScheme && !is_app_origin(uri)) return "another host of the app's scheme";
  if (scheme == "about" && lower_ascii(uri) != "about:srcdoc") return "an empty document";
  return nullptr;
}

void finish_with_error(WebKitURISchemeRequest* request, const char* message) {
  GErrorOut err;
  g_set_error_literal(err.out(), G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message);
  webkit_uri_scheme_request_finish_error(request, err.get());
}

// "scheme://host[:port]" of an address, in lower case.
std::string origin_of(const std::string& url) {
  GUriRef uri(g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return {};
  std::string host = g_uri_get_host(uri.get()) ? lower_ascii(g_uri_get_host(uri.get())) : "";
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string origin = lower_ascii(g_uri_get_scheme(uri.get())) + "://" + host;
  if (g_uri_get_port(uri.get()) > 0) origin += ":" + std::to_string(g_uri_get_port(uri.get()));
  return origin;
}

// The pages of an origin as a user script's allow list reads them. WebKit's patterns name no
// port: the shell checks the page's whole origin at every message.
std::string script_pattern(const std::string& origin) {
  size_t host = origin.find("://") + 3;
  size_t port = origin.find(':', origin.compare(host, 1, "[") == 0 ? origin.find(']', host) : host);
  return origin.substr(0, port) + "/*";
}

// The project's own icon in each size it comes in; the window manager picks from them.
void set_window_icons(GtkWindow* window) {
  GObjectList icons;
  for (auto png : window_icon_pngs()) {
    GObjectRef<GInputStream> in(
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    if (GdkPixbuf* icon = gdk_pixbuf_new_from_stream(in.get(), nullptr, nullptr))
      icons.reset(g_list_append(icons.release(), icon));
  }
  if (!icons) return log().warn("The window's icon could not be read");
  gtk_window_set_icon_list(window, icons.get());
}

}  // namespace

bool is_origin(std::string_view uri, std::string_view origin) {
  if (!starts_with_ignoring_case(uri, origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/' || uri[origin.size()] == '?' ||
         uri[origin.size()] == '#';
}

bool is_app_origin(std::string_view uri) { return is_origin(uri, kAppOrigin); }

MainWindow::MainWindow(const AppContext& app_ctx, MainQueue& queue, bool automation, Hooks hooks)
    : app_ctx_(app_ctx),
      queue_(queue),
      automation_(automation),
      hooks_(std::move(hooks)),
      secret_(random_secret()),
      // A development build's page comes from the development server, whose origin then has the bridge.
      page_origin_(app_ctx.config.dev_server ? origin_of(app_ctx.config.dev_url) : kAppOrigin) {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + app_ctx.config.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + app_ctx.config.identifier;
  GObjectRef<WebKitWebsiteDataManager> data(webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                            "base-cache-directory", cache_dir.c_str(),
                                                                            nullptr));
  web_context_.reset(webkit_web_context_new_with_website_data_manager(data.get()));
  // One page of our own that never browses: no back-forward pages, no cache of dead resources.
  webkit_web_context_set_cache_model(web_context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  webkit_web_context_register_uri_scheme(web_context_.get(), kAppScheme, &MainWindow::on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context_.get());
  // Secure: the page gets isSecureContext and crypto.subtle.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);

  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_.get(), TRUE);
    g_signal_connect(web_context_.get(), "automation-started", G_CALLBACK(&MainWindow::on_automation_started), this);
  }

  content_.reset(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), kBridgeHandler, nullptr);
  g_signal_connect(content_.get(), (std::string("script-message-with-reply-received::") + kBridgeHandler).c_str(),
                   G_CALLBACK(&MainWindow::on_script_message), this);
  std::string allow = script_pattern(page_origin_);
  const gchar* allow_list[] = {allow.c_str(), nullptr};
  std::string source = bridge_script(secret_);
  UserScriptRef script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());

  // Held until the window takes it (and after): the page loads before there is a window.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(), "user-content-manager", content_.get(),
                   "is-controlled-by-automation", automation_ ? TRUE : FALSE, nullptr))));
  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("NORVANE_DEVTOOLS") != nullptr);
  // Without a GPU, compositing through GL runs on Mesa's software rasteriser: the same pixels
  // painted on the CPU, plus a shader compiler and its buffers in both processes (some 90 MiB) and
  // its start-up. The page then paints on the CPU directly. With a GPU, WebKit's default stays.
  if (!machine_has_gpu())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(&MainWindow::on_decide_policy), this);
  g_signal_connect(view_.get(), "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(&MainWindow::on_load_failed), this);
  g_signal_connect(view_.get(), "close", G_CALLBACK(&MainWindow::on_view_close), this);
  g_signal_connect(view_.get(), "button-press-event", G_CALLBACK(&MainWindow::on_button_press), this);
  g_signal_connect(view_.get(), "drag-data-received", G_CALLBACK(&MainWindow::on_drag_data_received), this);
  g_signal_connect(view_.get(), "drag-drop", G_CALLBACK(&MainWindow::on_drag_drop), this);

  // The load starts the page's process, which then starts while the window is made.
  if (app_ctx.config.dev_server) {
    log().info("Development build: the page comes from {}", app_ctx.config.dev_url);
    webkit_web_view_load_uri(view_.get(), app_ctx.config.dev_url.c_str());
  } else {
    prefetch_ = std::make_unique<AssetPrefetch>(app_ctx.assets, "/" + app_ctx.config.window.url);
    webkit_web_view_load_uri(view_.get(), (std::string(kAppOrigin) + "/" + app_ctx.config.window.url).c_str());
  }
  log().debug("The window's page is loading");
}

void MainWindow::open(GtkApplication* app) {
  if (window_) return;
  const WindowConfig& wc = app_ctx_.config.window;
  window_ = GTK_WINDOW(gtk_application_window_new(app));
  gtk_window_set_title(window_, wc.title.c_str());
  set_window_icons(window_);
  gtk_window_set_default_size(window_, wc.width, wc.height);
  GdkGeometry geometry{};
  geometry.min_width = wc.min_width;
  geometry.min_height = wc.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  if (wc.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_.get()));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  gtk_widget_show_all(GTK_WIDGET(window_));
  // The script engine's one-time start-up (some milliseconds) is done now, while the page's
  // process starts, rather than on the page's first message, for which WebKit makes a script
  // context of its own: this one goes at once.
  GObjectRef<JSCContext> warm_up(jsc_context_new());
}

MainWindow::~MainWindow() {
  delivery_->detach();
  gtk_widget_destroy(window_ ? GTK_WIDGET(window_) : GTK_WIDGET(view_.get()));
}

void MainWindow::show(bool unminimize) {
  if (!window_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  if (unminimize) gtk_window_deiconify(window_);
  gtk_window_present(window_);
}

void MainWindow::hide() {
  if (window_) gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::start_dragging() {
  if (!window_ || last_press_.button == 0) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_.button), last_press_.x_root, last_press_.y_root,
                             last_press_.time);
}

void MainWindow::toggle_maximize() {
  if (!window_) return;
  if (gtk_window_is_maximized(window_)) gtk_window_unmaximize(window_);
  else gtk_window_maximize(window_);
}

void MainWindow::deliver_events(std::vector<PageEvent> events) { delivery_->deliver(std::move(events)); }

void MainWindow::call_page(const std::string& events_json, std::function<void()> taken) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "t", g_variant_new_string(events_json.c_str()));
  // Held here, not handed over floating: WebKit keeps a floating argument's reference for good, and
  // with it every call's text.
  GVariantRef args(g_variant_ref_sink(g_variant_builder_end(&builder)));
  // The call is done once the page's listeners have run: that is when the page has taken them.
  auto* done = new std::function<void()>(std::move(taken));
  auto finished = +[](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    GErrorOut err;
    GObjectRef<JSCValue> value(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, err.out()));
    (*done)();
  };
  // Data travels as arguments, never spliced into the script text.
  webkit_web_view_call_async_javascript_function(view_.get(), "if (window.__norvaneEvents) window.__norvaneEvents(t);",
                                                 -1, args.get(), nullptr, nullptr, nullptr, finished, done);
}

void MainWindow::on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!uri || !is_app_origin(uri)) {
    log().warn("refused an asset request outside the app's origin");
    return finish_with_error(request, "not found");
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto asset = self->prefetch_ ? self->prefetch_->take(path ? path : "") : std::nullopt;
  if (!asset) asset = self->app_ctx_.assets.serve(path ? path : "");
  if (!asset) return finish_with_error(request, "not found");
  log().debug("Served {}", escape_log_text(asset->key));

  auto* bytes_owner = new std::string(std::move(asset->bytes));
  GBytesRef bytes(g_bytes_new_with_free_func(
      bytes_owner->data(), bytes_owner->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, bytes_owner));
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->mime_type.c_str());
  // Without the header as well, fetch() sees no content type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->mime_type.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

gboolean MainWindow::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                       gpointer self) {
  static_cast<MainWindow*>(self)->handle_message(value, reply);
  return TRUE;
}

void MainWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [&](const char* why) {
    log().warn("Refused a bridge message: {}", why);
    webkit_script_message_reply_return_error_message(reply, "refused: not the app's own page");
  };
  const char* page_uri = webkit_web_view_get_uri(view_.get());
  if (!page_uri || !is_origin(page_uri, page_origin_)) return refuse("the page is not on the app's origin");
  if (!jsc_value_is_string(value)) return refuse("not a bridge message (from a frame or another script)");
  std::string text = take_gchars(jsc_value_to_string(value));
  auto parsed = parse_strict(text);
  if (!parsed || !parsed->is_object()) return refuse("not a bridge message (from a frame or another script)");
  auto s = parsed->find("s");
  auto c = parsed->find("c");
  if (s == parsed->end() || !s->is_string() || !secrets_equal(s->get<std::string>(), secret_))
    return refuse("wrong or missing secret (from a frame or another script)");
  if (c == parsed->end() || !c->is_string()) return refuse("no command name");

  static bool first_received = false;  // main thread only
  if (!first_received) {
    first_received = true;
    log().debug("First page command received");
  }
  Invocation inv;
  inv.command = c->get<std::string>();
  inv.window = app_ctx_.config.window.label;
  auto a = parsed->find("a");
  inv.payload = (a == parsed->end() || a->is_null()) ? Value::object() : std::move(*a);

  // Holds the reply, and the message's own script context to make the answer's value in, until
  // the one answer: a context of the app's own would be a whole script engine kept for nothing.
  struct Pending {
    Pending(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
    ScriptReplyRef reply;
    GObjectRef<JSCContext> js;
  };
  auto pending = std::make_shared<Pending>(reply, jsc_value_get_context(value));
  // From any thread: the answer goes through the one queue, behind the events emitted before it,
  // and into the page once they have gone in.
  inv.respond = [queue = &queue_, pending, first_answer = hooks_.first_answer, delivery = delivery_](Result<Value> r) {
    queue->post([pending, first_answer, delivery, r = std::move(r)] {
      delivery->answer([pending, first_answer, r] {
        if (r) {
          std::string json = dump(*r);
          GObjectRef<JSCValue> v(jsc_value_new_string(pending->js.get(), json.c_str()));
          webkit_script_message_reply_return_value(pending->reply.get(), v.get());
        } else {
          webkit_script_message_reply_return_error_message(pending->reply.get(), r.error().c_str());
        }
        static bool first = true;
        if (first) {
          first = false;  // main thread only
          log().debug("First page command answered");
          if (first_answer) first_answer();
        }
      });
    });
  };
  hooks_.invoke(std::move(inv));
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                      gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string target = uri ? uri : "";
    bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
    bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    if (const char* what = never_loaded(target)) {
      // Every new frame asks for an empty document first: not worth a warning each time.
      log().debug("Refused to load {} in the window or a frame", what);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (self->is_page_origin(target) && !new_window) return FALSE;  // the page's own documents
    // Links the user follows, new windows and mail links go to the user's own programs.
    if (is_openable_link(target) && (clicked || new_window || lower_ascii(scheme_of(target)) == "mailto")) {
      webkit_policy_decision_ignore(decision);
      if (self->hooks_.open_external) self->hooks_.open_external(target);
      return TRUE;
    }
    if (new_window) {
      log().warn("Refused to open a new window for {}", escape_log_text(std::string(scheme_of(target))) + ":...");
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Frames may load other origins (embeds); the top document is checked at its response.
    return FALSE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(resp)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(resp));
    const std::string target = uri ? uri : "";
    // Once the page is in, the window keeps it: only a reload of that very document passes, so
    // one of the app's own paths cannot replace it (and lose its state) any more than a site can.
    if (self->is_page_origin(target) && (self->page_uri_.empty() || without_fragment(target) == self->page_uri_))
      return FALSE;
    log().warn("Refused to navigate the window away from the app's page (to {})",
               self->is_page_origin(target) ? std::string("another of the app's paths")
                                            : "a " + escape_log_text(std::string(scheme_of(target))) + " address");
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void MainWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (event == WEBKIT_LOAD_COMMITTED) {
    const char* uri = webkit_web_view_get_uri(view);
    self->page_uri_ = without_fragment(uri ? uri : "");
  }
  if (event == WEBKIT_LOAD_COMMITTED && self->hooks_.page_reset) self->hooks_.page_reset();
  if (event == WEBKIT_LOAD_FINISHED && self->hooks_.page_loaded) self->hooks_.page_loaded();
}

gboolean MainWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (self->page_uri_.empty()) return FALSE;
  // A navigation this window refused, or one stopped, ends this way too: nothing to tell.
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return TRUE;
  // WebKit would show its error page in place of the app's: the window keeps the page instead.
  log().warn("The window stays on the app's page: loading {} failed",
             "a " + escape_log_text(std::string(scheme_of(uri ? uri : ""))) + " address");
  return TRUE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->hide();
  if (self->hooks_.closed) self->hooks_.closed();
  return TRUE;  // closing hides; the app keeps running
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (event->type == GDK_BUTTON_PRESS)
    self->last_press_ = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                         event->time};
  return FALSE;
}

void MainWindow::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  // Only a WebDriver session closes the view; the page's own window.close() changes nothing.
  if (self->automation_ && self->hooks_.automation_closed) self->hooks_.automation_closed();
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  ApplicationInfoRef info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), self->app_ctx_.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->app_ctx_.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info.get(), major, minor, micro);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(&MainWindow::on_automation_create_view), self);
}

WebKitWebView* MainWindow::on_automation_create_view(WebKitAutomationSession*, gpointer self_ptr) {
  return static_cast<MainWindow*>(self_ptr)->view_.get();
}

void MainWindow::on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                       gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  GStrings uris(gtk_selection_data_get_uris(data));
  if (!uris) return;
  std::vector<std::string> paths;
  for (gchar** u = uris.get(); *u; ++u) {
    GChars path(g_filename_from_uri(*u, nullptr, nullptr));
    if (path) paths.emplace_back(path.get());
  }
  self->drag_paths_ = std::move(paths);
  if (self->drop_pending_) self->flush_drop();
}

gboolean MainWindow::on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->drop_pending_ = true;
  if (!self->drag_paths_.empty()) self->flush_drop();
  return FALSE;  // WebKit goes on with its own drop handling
}

void MainWindow::flush_drop() {
  drop_pending_ = false;
  auto paths = std::move(drag_paths_);
  drag_paths_.clear();
  if (!paths.empty() && hooks_.files_dropped) hooks_.files_dropped(std::move(paths));
}

}  // namespace nv::platform::linux_impl
