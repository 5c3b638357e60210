/*
 * Raises native notifications and reports permission by turning the notifier's callbacks into
 * blocking calls: a OneShot hands out the sender, then waits up to the notification_reply limit.
 * The extra record travels inside the notification as JSON text and comes back to the click
 * handler, which parses it and passes it to the page on the main thread. Without a notifier,
 * sending fails, permission reads as denied and no click handler is set.
 */
#include "shell/notifications.hpp"

#include <array>
#include <chrono>

#include "app/logging.hpp"
#include "platform/notifier.hpp"
#include "shell/one_shot.hpp"

namespace nv::shell {

namespace {

constexpr const char* kTarget = "norvane_desktop::macos_notifications::imp";

// The order must match kKeys, and it is also the order of the array form in read_notif_extra. The
// pointers lead into `e`, so they hold only while it lives.
std::array<std::string*, 6> members(MacosNotifExtra& e) {
  return {&e.kind, &e.id, &e.type, &e.task_code, &e.runbook_id, &e.conversation_id};
}
constexpr std::array<const char*, 6> kKeys = {"kind", "id", "type", "task_code", "runbook_id", "conversation_id"};

int64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return ms.count();
}

}  // namespace

// Takes an object by key or an array by position: ["chat", "7"] sets kind and id. Fields not given
// stay empty and unknown keys are ignored, but a seventh array element is an error.
Result<MacosNotifExtra> read_notif_extra(const Value& v) {
  MacosNotifExtra e;
  auto f = members(e);
  if (v.is_array()) {
    if (v.size() > f.size())
      return Err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (size_t i = 0; i < v.size(); ++i) {
      *f[i] = TRY(read_string(v[i]));
    }
    return e;
  }
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected struct MacosNotifExtra");
  for (size_t i = 0; i < kKeys.size(); ++i) {
    auto it = v.find(kKeys[i]);
    if (it == v.end()) continue;
    *f[i] = TRY(read_string(*it));
  }
  return e;
}

std::string notification_id(const MacosNotifExtra& extra, int64_t ms) {
  if (!extra.id.empty()) return extra.id;
  // With an empty id and ms 1500 this gives "nv-1500"; a clock before the epoch gives "nv-0".
  return "nv-" + std::to_string(ms < 0 ? 0 : ms);
}

Result<void> send_notification(Context& ctx, const std::string& title, const std::optional<std::string>& body,
                               const std::optional<MacosNotifExtra>& extra) {
  auto* notifier = ctx.platform.notifier;
  if (!notifier) return Err("No notification service is available");
  const MacosNotifExtra record = extra.value_or(MacosNotifExtra{});
  platform::Notification n{notification_id(record, now_ms()), title, body.value_or(""), dump(Value(record))};

  OneShot<Result<void>> reply;
  notifier->send(n, reply.sender());
  auto answer = reply.wait(ctx.settings.timeouts.notification_reply);
  // An empty answer means the sender was dropped or the limit passed; an error reported by the
  // service itself arrives inside the answer and is logged and returned below.
  if (!answer) return Err("send cancelled");
  if (!answer->ok()) log_target(kTarget).error("addNotificationRequest failed: {}", answer->error());
  return *answer;
}

namespace {
Result<MacosNotifPermission> ask(Context& ctx, bool request, const char* cancelled) {
  auto* notifier = ctx.platform.notifier;
  // A missing service answers with a status, not an error.
  if (!notifier) return MacosNotifPermission{"denied"};
  OneShot<std::string> reply;
  if (request) notifier->request_permission(reply.sender());
  else notifier->permission(reply.sender());
  auto answer = reply.wait(ctx.settings.timeouts.notification_reply);
  if (!answer) return Err(cancelled);
  return MacosNotifPermission{*answer};
}
}  // namespace

Result<MacosNotifPermission> permission_state(Context& ctx) { return ask(ctx, false, "permission query cancelled"); }
Result<MacosNotifPermission> request_permission(Context& ctx) { return ask(ctx, true, "permission request cancelled"); }

void install_delegate(Context& ctx) {
  auto* notifier = ctx.platform.notifier;
  if (!notifier) {
    log_target(kTarget).warn("No desktop notification service: native notifications are off");
    return;
  }
  AppHandle* app = &ctx.app;
  notifier->set_click_handler([app](const std::string& user_data) {
    // Text that does not parse or has the wrong shape leaves the record empty, and the click still
    // brings up the window.
    MacosNotifExtra extra;
    if (auto parsed = parse_lenient(user_data)) {
      if (auto r = read_notif_extra(*parsed)) extra = *r;
    }
    // One closure: the window is up before the page hears of the click.
    app->post_to_main([app, extra] {
      app->show_main_window(true);
      app->emit("macos-notification-click", Value(extra));
    });
  });
  log_target(kTarget).info("Desktop notification click handler installed");
}

}  // namespace nv::shell
