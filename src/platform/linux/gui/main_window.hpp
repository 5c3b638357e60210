#pragma once
// The window "main": the page from the embedded assets in a web view, its script bridge, and
// the rules that keep it on the app's own origin.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/asset_prefetch.hpp"
#include "app/dispatcher.hpp"
#include "base/glib_ref.hpp"
#include "platform/linux/gui/main_queue.hpp"
#include "platform/linux/gui/page_delivery.hpp"

namespace nv::platform::linux_impl {

inline constexpr const char* kAppScheme = "norvane-app";
inline constexpr const char* kAppOrigin = "norvane-app://app";

// True for addresses on the given origin ("scheme://host[:port]", lower case), scheme and host
// compared without case; is_app_origin for the app's own.
bool is_origin(std::string_view uri, std::string_view origin);
bool is_app_origin(std::string_view uri);

class MainWindow {
 public:
  struct Hooks {
    std::function<void(Invocation inv)> invoke;
    std::function<void()> closed;                               // the user closed it; it is hidden now
    std::function<void()> page_reset;                           // a new document replaced the page
    std::function<void()> page_loaded;                          // a document finished loading (or failed to)
    std::function<void()> first_answer;                         // the page's first command was answered
    std::function<void(const std::string& url)> open_external;  // a web or mail link
    std::function<void()> automation_closed;                    // the WebDriver session closed the view
    std::function<void(std::vector<std::string> paths)> files_dropped;
  };

  // Starts loading the page, and so its processes, before there is a window to show it in.
  // Answers to the page go through `queue`, whichever thread gives them.
  MainWindow(const AppContext& app_ctx, MainQueue& queue, bool automation, Hooks hooks);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The window, with the page in it, shown: once the application has started.
  void open(GtkApplication* app);
  void show(bool unminimize);
  void hide();
  void start_dragging();
  void toggle_maximize();
  // Into the page's listeners, in order, as fast as the page takes them.
  void deliver_events(std::vector<PageEvent> events);
  GtkWindow* window() const { return window_; }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
  static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer self);

  static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
  void flush_drop();
  bool is_page_origin(std::string_view uri) const { return is_origin(uri, page_origin_); }
  void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
  void call_page(const std::string& events_json, std::function<void()> taken);

  const AppContext& app_ctx_;
  MainQueue& queue_;
  bool automation_;
  Hooks hooks_;
  std::string secret_;
  std::string page_origin_;      // where the page comes from: the app's own origin, or the development server's
  std::string page_uri_;         // the document the window shows once one has loaded, without its fragment
  GtkWindow* window_ = nullptr;  // from open()
  std::unique_ptr<AssetPrefetch> prefetch_;  // the first load's files, decoded ahead
  GObjectRef<WebKitWebContext> web_context_;
  GObjectRef<WebKitUserContentManager> content_;
  GObjectRef<WebKitWebView> view_;  // a reference of its own, in the window once open
  // Events and answers on their way into the page; answers hold it past the window's end.
  std::shared_ptr<PageDelivery> delivery_ = std::make_shared<PageDelivery>(
      [this](const std::string& text, std::function<void()> taken) { call_page(text, std::move(taken)); });

  // WebKit fetches a drag's data while it moves and again at the drop: the paths are sent
  // once, when both the drop and its data are there.
  std::vector<std::string> drag_paths_;
  bool drop_pending_ = false;

  struct Press {
    guint button = 0;
    gint x_root = 0, y_root = 0;
    guint32 time = 0;
  } last_press_;
};

}  // namespace nv::platform::linux_impl
