// The session record in the real keyring of the test session's private bus, and the error
// when no secret service answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/linux/keychain.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

// Tests run in parallel on one keyring: each uses its own service name.
std::string unique_service() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("io.quellmarch.desktop.test.") + info->name() + "." + std::to_string(getpid());
}

struct KeychainContext : TestContext {
  platform::linux_impl::SecretServiceKeychain keychain{"Norvane Desktop session (test)"};
  KeychainContext() : TestContext(false) {
    app_context->config.identifier = unique_service();
    services.keychain = &keychain;
  }
  ~KeychainContext() { (void)keychain.remove(app_context->config.identifier, "session"); }
};

TEST(SavedSession, StoreLoadReplaceDelete) {
  KeychainContext t;
  auto empty = t.call("load_saved_session");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->is_null()) << "nothing stored yet";

  Value record{{"v", 3},
               {"refreshToken", "r-1"},
               {"accessToken", "a-1"},
               {"accessTokenExpiresAt", 1700000000000},
               {"refreshTokenExpiresAt", nullptr},
               {"user", {{"email", "user@example.com"}}}};
  auto stored = t.call("store_saved_session", Value{{"record", record}});
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_TRUE(stored->is_null());

  auto loaded = t.call("load_saved_session");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_EQ(
      dump(*loaded),
      R"({"accessToken":"a-1","accessTokenExpiresAt":1700000000000,"refreshToken":"r-1","refreshTokenExpiresAt":null,"user":{"email":"user@example.com"},"v":3})");
  auto secret = t.keychain.load(t.app_context->config.identifier, "session");
  ASSERT_TRUE(secret.ok() && *secret);
  EXPECT_EQ(**secret, dump(*loaded)) << "kept as compact JSON with sorted keys";

  record["accessToken"] = "a-2";
  ASSERT_TRUE(t.call("store_saved_session", Value{{"record", record}}).ok());
  EXPECT_EQ((*t.call("load_saved_session"))["accessToken"], "a-2") << "the second store replaces the first";

  ASSERT_TRUE(t.call("delete_saved_session").ok());
  EXPECT_TRUE(t.call("load_saved_session")->is_null());
  auto again = t.call("delete_saved_session");
  ASSERT_TRUE(again.ok()) << "deleting nothing is no error: " << again.error();
  EXPECT_TRUE(again->is_null());
}

TEST(SavedSession, OneItemOnlyAfterManyStores) {
  KeychainContext t;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(t.call("store_saved_session", Value{{"record", {{"n", i}}}}).ok());
  ASSERT_TRUE(t.call("delete_saved_session").ok());
  EXPECT_TRUE(t.call("load_saved_session")->is_null()) << "one delete removes everything that was stored";
}

TEST(SavedSession, DataThatIsNotJsonLoadsAsNull) {
  KeychainContext t;
  ASSERT_TRUE(t.keychain.store(t.app_context->config.identifier, "session", "{not json").ok());
  auto r = t.call("load_saved_session");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->is_null());
}

TEST(SavedSession, TheRecordMustBeAnObject) {
  KeychainContext t;
  auto r = t.call("store_saved_session", Value{{"record", "a-1"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `record` for command `store_saved_session`: invalid type: string \"a-1\", expected a map");
  auto missing = t.call("store_saved_session");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "invalid args `record` for command `store_saved_session`: command store_saved_session "
            "missing required key record");
}

TEST(SavedSession, TheStoreDoesNotTouchTheSessionToken) {
  KeychainContext t;
  t.sign_in("held");
  ASSERT_TRUE(t.call("store_saved_session", Value{{"record", {{"accessToken", "other"}}}}).ok());
  ASSERT_TRUE(t.call("delete_saved_session").ok());
  EXPECT_EQ(t.state.token(), "held");
}

// A bus of its own without the secret service (no service files, so nothing is started).
class BareBus {
 public:
  BareBus() {
    config_ = temp_.path() / "bus.conf";
    std::ofstream(config_) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
)";
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      execlp("dbus-daemon", "dbus-daemon", "--nofork", "--print-address=1",
             ("--config-file=" + config_.string()).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(fds[0]);
  }
  ~BareBus() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& address() const { return address_; }

 private:
  TempDir temp_;
  std::filesystem::path config_;
  pid_t pid_ = -1;
  std::string address_;
};

// Runs only as the child of the test below, with the session bus it was given.
TEST(KeychainChild, EveryCommandAnswersAnErrorText) {
  if (!std::getenv("NV_KEYCHAIN_CHILD")) GTEST_SKIP() << "runs as a child process of NoKeychain";
  platform::linux_impl::SecretServiceKeychain keychain("test");
  TestContext t(false);
  t.services.keychain = &keychain;
  auto store = t.call("store_saved_session", Value{{"record", {{"accessToken", "a-secret"}}}});
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().rfind("Failed to save the session in the keychain: ", 0), 0u) << store.error();
  EXPECT_EQ(store.error().find("a-secret"), std::string::npos);
  auto load = t.call("load_saved_session");
  ASSERT_FALSE(load.ok());
  EXPECT_EQ(load.error().rfind("Failed to read the saved session: ", 0), 0u) << load.error();
  auto del = t.call("delete_saved_session");
  ASSERT_FALSE(del.ok());
  EXPECT_EQ(del.error().rfind("Failed to delete the saved session: ", 0), 0u) << del.error();
}

struct NoServiceCase {
  std::string name;
  std::string bus;  // "bare": a bus without the secret service; "": no bus set; else an address
};

class NoKeychain : public testing::TestWithParam<NoServiceCase> {};

// GLib keeps one session bus per process, so the child gets its own process and bus.
TEST_P(NoKeychain, EveryCommandAnswersAnErrorText) {
  BareBus bus;
  ASSERT_FALSE(bus.address().empty());
  std::string address = GetParam().bus == "bare" ? bus.address() : GetParam().bus;
  pid_t pid = fork();
  if (pid == 0) {
    setenv("NV_KEYCHAIN_CHILD", "1", 1);
    if (address.empty()) {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      unsetenv("DISPLAY");
    } else {
      setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }
    execl("/proc/self/exe", "nv_tests_backend", "--gtest_filter=KeychainChild.*", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output is above)";
}

INSTANTIATE_TEST_SUITE_P(Table, NoKeychain,
                         testing::Values(NoServiceCase{"bus without the secret service", "bare"},
                                         NoServiceCase{"no bus at the address", "unix:path=/nonexistent/nv-bus"},
                                         NoServiceCase{"no bus at all", ""}),
                         NV_CASE_NAMES(name));

TEST(NoKeychain, WithoutAKeychainServiceAtAll) {
  TestContext t(false);
  auto r = t.call("store_saved_session", Value{{"record", Value::object()}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to save the session in the keychain: no system keychain is available");
}

}  // namespace
}  // namespace nv::test
