// Start-up: logging, the platform facilities in order, the saved folders, the shared state,
// the context on its own thread, then the desktop shell's main loop.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/command_registry.hpp"
#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "app/settings.hpp"
#include "backend/http.hpp"
#include "files/watched_folder.hpp"
#include "platform/linux/dbus_notifier.hpp"
#include "platform/linux/gui/gtk_dialogs.hpp"
#include "platform/linux/gui/gtk_message_dialogs.hpp"
#include "platform/linux/gui/keybinder_shortcuts.hpp"
#include "platform/linux/keychain.hpp"
#include "platform/linux/xinput_key_source.hpp"
#include "platform/linux/gui/gtk_shell.hpp"
#include "platform/linux/opener.hpp"
#include "shell/second_launch.hpp"
#include "shell/setup.hpp"

int main(int argc, char** argv) {
  using namespace nv;
  init_logging();
  log().info("Norvane Desktop starting...");
  backend::ensure_curl_initialised();

  const std::vector<std::string> args(argv, argv + argc);
  // WebDriver control, for the end-to-end tests only; never on by default.
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  const auto identity = generated::context_config();
  Settings settings = Settings::from_environment(identity.identifier);

  // The platform facilities, in the order the app registers them.
  // 1. Single instance: a later launch hands its arguments to this one and ends.
  platform::linux_impl::GtkShell shell(identity.identifier, automation);
  if (shell.is_remote()) return shell.run(argc, argv, *build_app_context(AssetTable::embedded()), {});
  // 2. Deep links: the links this launch was started with, for the page to ask for.
  std::vector<std::string> schemes(identity.deep_link_schemes.begin(), identity.deep_link_schemes.end());
  auto launch_links = shell::collect_scheme_links(args, schemes);

  // ---- Platform services for the commands: one block, one line per service ----
  platform::Services services;
  platform::linux_impl::XdgOpener opener;
  services.opener = &opener;
  platform::linux_impl::GtkDialogs dialogs(shell.main_queue(), [] {
    return gtk_application_get_active_window(GTK_APPLICATION(g_application_get_default()));
  });
  services.dialogs = &dialogs;
  platform::linux_impl::DbusNotifier notifier(identity.product_name);
  services.notifier = &notifier;
  platform::linux_impl::SecretServiceKeychain keychain(identity.product_name + " session");
  services.keychain = &keychain;
  platform::linux_impl::KeybinderShortcuts shortcuts;
  services.global_shortcuts = &shortcuts;
  platform::linux_impl::XInputKeySource key_events(settings.env("DISPLAY").value_or(""));
  services.key_events = &key_events;
  platform::linux_impl::GtkMessageDialogs message_dialogs(shell.main_queue());
  services.message_dialogs = &message_dialogs;
  services.window = &shell;
  // ---- end of platform services ----

  auto saved = files::load_watched_folders(files::watched_folders_persist_path(settings.home));
  AppState state(std::move(saved));
  state.launch_links = std::move(launch_links);

  CommandTable commands;
  register_all_commands(commands);

  auto app_ctx = build_app_context_on_thread(AssetTable::embedded());

  Runtime runtime;
  Context ctx{state, shell, runtime, settings, app_ctx->config, services};

  platform::linux_impl::ShellHooks hooks;
  hooks.invoke = [&](Invocation inv) { dispatch(commands, ctx, std::move(inv)); };
  hooks.setup = [&](const std::vector<std::string>& launch_args) {
    shell::setup_app(ctx, shell::SetupHooks{[&] { return shell.setup_tray(); }, launch_args});
  };
  hooks.second_launch = [&](const std::vector<std::string>& launch_args, const std::filesystem::path& cwd) {
    shell::handle_second_launch(ctx, launch_args, cwd);
  };
  hooks.main_window_closed = [&] {
    shell::show_tray_hint_once(settings.config_dir,
                               [&](const std::string& title, const std::string& body) { shell.notify(title, body); });
  };
  hooks.open_external = [&](const std::string& url) {
    if (auto r = opener.open(url); !r) log().warn("Could not open a link in the browser: {}", r.error());
  };

  int code = shell.run(argc, argv, *app_ctx, std::move(hooks));
  // Workers may still hold streams: end at once, as the app's own Quit does.
  spdlog::default_logger()->flush();
  std::fflush(nullptr);
  _exit(code);
}
