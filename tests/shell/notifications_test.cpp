/*
 * Checks desktop notifications from the bridge command down to the message bus. The fixture runs
 * dunst on a private bus, sends through t.call and then asks dunstctl what is shown, since
 * delivery and clicks happen in other processes and have to be waited for. Separate tests cover a
 * bus without a server, a server that never replies, and the reading of the `extra` argument and
 * the notification id, which need no bus at all.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/linux/dbus_notifier.hpp"
#include "shell/notifications.hpp"
#include "support/fake_bus_object.hpp"
#include "support/private_bus.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

using namespace std::chrono_literals;

// Polls until `done` holds or two seconds pass.
template <typename F>
bool eventually(F done) {
  for (int i = 0; i < 200; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look after the final sleep, so a condition that became true during it still counts.
  return done();
}

// A real notification server (dunst) on a bus of the test's own.
class Notifications : public testing::Test {
 protected:
  void SetUp() override {
    // The order matters: the server is running before the notifier is built on its bus, and
    // t.services.notifier is set before install_delegate gets the context. A failed assertion here
    // makes GoogleTest skip the test body.
    ASSERT_TRUE(bus.start_notification_server());
    notifier = std::make_unique<platform::linux_impl::DbusNotifier>("Norvane Desktop", bus.address());
    t.services.notifier = notifier.get();
    shell::install_delegate(*t.ctx);
  }
  std::string displayed() {
    // The count comes back as text with a line end, which is trimmed below so that callers can
    // compare it with "1".
    auto out = bus.run({"dunstctl", "count", "displayed"});
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  Value send(const Value& args) {
    auto r = t.call("macos_send_notification", args);
    // EXPECT is used because ASSERT cannot return from a function with a result. On failure the
    // caller gets a default Value, but the test is already marked as failed.
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : Value();
  }

  TestContext t{false};
  PrivateBus bus;
  // Declared after the bus and the context, so it is destroyed before both of them.
  std::unique_ptr<platform::linux_impl::DbusNotifier> notifier;
};

TEST_F(Notifications, SentWithTheBodyEscapedForMarkup) {
  EXPECT_TRUE(send({{"title", "Build <done>"}, {"body", "<b>x</b> & y"}}).is_null());
  EXPECT_TRUE(eventually([&] { return displayed() == "1"; })) << displayed();
  // dunst moves a notification into its history only once it is closed, and the history is where
  // the delivered texts can be read.
  bus.run({"dunstctl", "close-all"});
  std::string history;
  ASSERT_TRUE(eventually([&] {
    return (history = bus.run({"dunstctl", "history"})).find("summary") != std::string::npos;
  }));
  // The body must be escaped exactly once, since the server reads it as markup. The title goes out
  // unchanged.
  EXPECT_NE(history.find("\"&lt;b&gt;x&lt;/b&gt; &amp; y\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"Build <done>\""), std::string::npos) << "the summary is plain text: " << history;
  EXPECT_NE(history.find("\"Norvane Desktop\""), std::string::npos) << history;
}

TEST_F(Notifications, TheSameIdReplacesAnotherIdAdds) {
  send({{"title", "one"}, {"extra", {{"id", "task-1"}}}});
  send({{"title", "one, updated"}, {"extra", {{"id", "task-1"}}}});
  EXPECT_TRUE(eventually([&] { return displayed() == "1"; })) << displayed();
  // A count of 1 could also be seen before the second message takes effect. The count of 2 after
  // three sends is what confirms that the second replaced the first.
  send({{"title", "two"}, {"extra", {{"id", "task-2"}}}});
  EXPECT_TRUE(eventually([&] { return displayed() == "2"; })) << displayed();
}

TEST_F(Notifications, AClickShowsTheWindowAndHandsBackTheRecord) {
  // "unknown" has no place in the record and is dropped without an error, while keys that were not
  // given come back as empty strings.
  send({{"title", "Feed"}, {"extra", {{"kind", "tidelist"}, {"task_code", "T-9"}, {"unknown", "ignored"}}}});
  ASSERT_TRUE(eventually([&] { return displayed() == "1"; }));
  // Triggers the action of a notification that is on display, which is why the count is awaited
  // first.
  bus.run({"dunstctl", "action", "0"});
  ASSERT_TRUE(eventually([&] { return !t.app.events_named("macos-notification-click").empty(); }));
  auto events = t.app.events_named("macos-notification-click");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(dump(events[0].second),
            R"({"kind":"tidelist","id":"","type":"","task_code":"T-9","runbook_id":"","conversation_id":""})");
  EXPECT_GE(t.app.show_requests(), 1);
}

// The emitted signal has the same path, interface and member as a real click. What differs is the
// connection it comes from, so the sender must be what decides.
TEST_F(Notifications, AClickSignalFromAnotherProcessIsIgnored) {
  send({{"title", "Hello"}, {"extra", {{"kind", "inbox"}}}});
  ASSERT_TRUE(eventually([&] { return displayed() == "1"; }));
  // dunst numbers from 1: the forged signal names the real notification.
  for (const char* id : {"1", "2"})
    bus.run({"gdbus", "emit", "--session", "--object-path", "/org/freedesktop/Notifications", "--signal",
             "org.freedesktop.Notifications.ActionInvoked", id, "default"});
  // There is no event to wait for when nothing should happen, so the signal gets 300 ms to arrive
  // before the application is drained and checked.
  std::this_thread::sleep_for(300ms);
  t.app.drain();
  EXPECT_TRUE(t.app.events_named("macos-notification-click").empty());
  EXPECT_EQ(t.app.show_requests(), 0);
}

TEST_F(Notifications, PermissionIsGrantedWhileAServerAnswers) {
  for (const char* command : {"macos_notification_permission", "macos_request_notification_permission"}) {
    auto r = t.call(command);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(dump(*r), R"({"status":"granted"})");
  }
}

TEST(NotificationsWithoutServer, PermissionIsDeniedAndSendingFails) {
  TestContext t(false);
  PrivateBus bus;
  platform::linux_impl::DbusNotifier notifier("Norvane Desktop", bus.address());
  t.services.notifier = &notifier;
  EXPECT_EQ(dump(*t.call("macos_notification_permission")), R"({"status":"denied"})");
  auto r = t.call("macos_send_notification", {{"title", "x"}});
  ASSERT_FALSE(r.ok());
  // "send cancelled" is the text for a wait that ran out, as the next test shows. With no server
  // the call has to fail at once with the bus error, which names the missing service.
  EXPECT_NE(r.error(), "send cancelled");
  EXPECT_NE(r.error().find("org.freedesktop.Notifications"), std::string::npos) << r.error();
}

TEST(NotificationsWithHungServer, EachWaitEndsWithItsCancellationText) {
  TestContext t(false);
  // Shortens the wait for a reply, so the three calls below take well under a second together.
  t.settings.timeouts.notification_reply = 200ms;
  PrivateBus bus;
  // Declared outside the block, and so before the server, because the handler writes to both the
  // list and the mutex as long as the server exists.
  std::vector<GObjectRef<GDBusMethodInvocation>> held;
  std::mutex mutex;
  {
    FakeBusObject server(bus.address(), "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "<node><interface name='org.freedesktop.Notifications'>"
                         "<method name='GetCapabilities'><arg type='as' direction='out'/></method>"
                         "<method name='GetServerInformation'><arg type='s' direction='out'/><arg type='s' "
                         "direction='out'/><arg type='s' direction='out'/><arg type='s' direction='out'/></method>"
                         "</interface></node>",
                         [&](const std::string&, GVariant*, GDBusMethodInvocation* inv) {
                           std::lock_guard lock(mutex);
                           // The extra reference keeps the invocation alive after the handler
                           // returns. No reply is sent, so the caller is left waiting until its
                           // own timeout ends the call.
                           held.emplace_back(G_DBUS_METHOD_INVOCATION(g_object_ref(inv)));
                         });
    platform::linux_impl::DbusNotifier notifier("Norvane Desktop", bus.address());
    t.services.notifier = &notifier;
    struct Case {
      const char* command;
      Value args;
      const char* error;
    };
    // All three commands run into the same limit, but each reports it in its own words.
    for (const auto& c :
         {Case{"macos_send_notification", {{"title", "x"}}, "send cancelled"},
          Case{"macos_notification_permission", Value::object(), "permission query cancelled"},
          Case{"macos_request_notification_permission", Value::object(), "permission request cancelled"}}) {
      auto started = std::chrono::steady_clock::now();
      auto r = t.call(c.command, c.args);
      ASSERT_FALSE(r.ok()) << c.command;
      EXPECT_EQ(r.error(), c.error);
      // Leaves a slow machine plenty of room over the 200 ms limit, yet is far below the 25
      // seconds that GDBus waits by default.
      EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    }
    std::lock_guard lock(mutex);
    // Drops the held invocations while the server and the bus still exist.
    held.clear();
  }
}

struct ExtraCase {
  std::string label;
  Value extra;
  std::string expected;  // the record written back, or the argument error
};

class ExtraArgument : public testing::TestWithParam<ExtraCase> {};

TEST_P(ExtraArgument, ReadsObjectsAndArraysStrictly) {
  auto r = shell::read_notif_extra(GetParam().extra);
  // One expected string serves both outcomes: the record written back as JSON, or the error text.
  EXPECT_EQ(r.ok() ? dump(Value(*r)) : r.error(), GetParam().expected);
}

// An array is read by position in the order of the JSON output, so ["k","i"] fills kind and id.
// Missing fields become empty strings, but an explicit null is an error and not the same as a
// missing key. The record has six fields, so a seventh element is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, ExtraArgument,
    testing::Values(
        ExtraCase{"empty object", Value::object(),
                  R"({"kind":"","id":"","type":"","task_code":"","runbook_id":"","conversation_id":""})"},
        ExtraCase{"two keys",
                  {{"task_code", "T-1"}, {"kind", "tidelist"}},
                  R"({"kind":"tidelist","id":"","type":"","task_code":"T-1","runbook_id":"","conversation_id":""})"},
        ExtraCase{"short array", Value::array({"k", "i"}),
                  R"({"kind":"k","id":"i","type":"","task_code":"","runbook_id":"","conversation_id":""})"},
        ExtraCase{"null field", {{"id", nullptr}}, "invalid type: null, expected a string"},
        ExtraCase{"number field", {{"kind", 3}}, "invalid type: integer `3`, expected a string"},
        ExtraCase{"seven elements", Value::array({"1", "2", "3", "4", "5", "6", "7"}),
                  "invalid length 7, expected fewer elements in array"},
        ExtraCase{"a string", "x", "invalid type: string \"x\", expected struct MacosNotifExtra"}),
    NV_CASE_NAMES(label));

// The record's own id wins. Otherwise the id is "nv-" and the given milliseconds, with a negative
// time counted as 0.
TEST(NotificationId, FromTheRecordOrTheClock) {
  shell::MacosNotifExtra with_id;
  with_id.id = "abc";
  EXPECT_EQ(shell::notification_id(with_id, 1700000000123), "abc");
  EXPECT_EQ(shell::notification_id({}, 1700000000123), "nv-1700000000123");
  EXPECT_EQ(shell::notification_id({}, -5), "nv-0");
}

TEST(NotificationArguments, ABadExtraIsTheBridgesArgumentError) {
  TestContext t(false);
  auto r = t.call("macos_send_notification", {{"title", "x"}, {"extra", {{"id", 1}}}});
  ASSERT_FALSE(r.ok());
  // The message read_notif_extra gives for a bad field is kept word for word behind a prefix that
  // names the argument and the command.
  EXPECT_EQ(r.error(),
            "invalid args `extra` for command `macos_send_notification`: invalid type: integer `1`, expected a string");
  r = t.call("macos_send_notification", {{"body", "x"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `title` for command `macos_send_notification`: command "
            "macos_send_notification missing required key title");
}

}  // namespace
}  // namespace nv::test
