// Start-up: logging, saved folders, shared state, the context on its own thread, then the shell.
#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/headless_app.hpp"
#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "app/settings.hpp"
#include "backend/http.hpp"
#include "files/watched_folder.hpp"
#include "platform/linux/dbus_notifier.hpp"
#include "platform/linux/keychain.hpp"
#include "platform/linux/opener.hpp"

int main(int /*argc*/, char** /*argv*/) {
  using namespace nv;
  init_logging();
  log().info("Norvane Desktop starting...");
  backend::ensure_curl_initialised();

  const auto identity = generated::context_config();
  Settings settings = Settings::from_environment(identity.identifier);
  auto saved = files::load_watched_folders(files::watched_folders_persist_path(settings.home));
  AppState state(std::move(saved));

  CommandTable commands;
  register_all_commands(commands);

  auto app_ctx = build_app_context_on_thread(AssetTable::embedded());

  Runtime runtime;
  HeadlessApp app;
  platform::linux_impl::XdgOpener opener;
  platform::Services services;
  services.opener = &opener;
  platform::linux_impl::DbusNotifier notifier(app_ctx->config.product_name);
  services.notifier = &notifier;
  platform::linux_impl::SecretServiceKeychain keychain(app_ctx->config.product_name + " session");
  services.keychain = &keychain;
  Context ctx{state, app, runtime, settings, app_ctx->config, services};
  (void)ctx;

  log().info("Running headless: the window arrives with the desktop shell (base URL {})",
             backend::qm_base_url(settings, app_ctx->config));
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
