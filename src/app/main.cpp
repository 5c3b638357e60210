// Start-up: logging, the context on its own thread, the desktop shell (the window's page first,
// then its single instance and its services), the shared state, then the shell's main loop.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/app_state.hpp"
#include "app/logging.hpp"
#include "app/runtime.hpp"
#include "app/settings.hpp"
#include "app/subsystems.hpp"
#include "platform/desktop_shell.hpp"
#include "shell/platform_commands.hpp"
#include "shell/second_launch.hpp"
#include "shell/setup.hpp"

int main(int argc, char** argv) {
  using namespace nv;
  platform::prepare_process();
  init_logging();
  log().info("Norvane Desktop starting...");

  const std::vector<std::string> args(argv, argv + argc);
  // WebDriver control, for the end-to-end tests only; never on by default.
  bool automation = false;
  for (const auto& a : args) automation = automation || a == "--automation";

  const auto identity = generated::context_config();
  Settings settings = Settings::from_environment(identity.identifier);

  auto config = generated::context_config();
#ifdef NV_DEV_SERVER
  // A development build: the page comes from the development server (scripts/dev), at the
  // built-in address or NORVANE_DEV_URL; either is checked as a URL with the rest.
  config.dev_server = true;
  if (auto url = settings.env("NORVANE_DEV_URL")) config.dev_url = *url;
#endif
  auto app_ctx = build_app_context_on_thread(AssetTable::embedded(), std::move(config));

  // The shell starts the page's processes first of all. Single instance: a later launch hands its
  // arguments to this one and ends.
  auto desktop = platform::create_desktop_shell(*app_ctx, settings, automation);
  if (desktop->is_remote()) return desktop->run(argc, argv, {});

  AppState state;
  // Deep links: the links this launch was started with, for the page to ask for.
  std::vector<std::string> schemes(identity.deep_link_schemes.begin(), identity.deep_link_schemes.end());
  state.launch_links = shell::collect_scheme_links(args, schemes);

  CommandTable commands;
  register_all_commands(commands);
  SetupSteps setup_steps;
  register_all_setup_steps(setup_steps);

  Runtime runtime;
  Context ctx{state, *desktop, runtime, settings, app_ctx->config, desktop->services()};

  platform::ShellHooks hooks;
  hooks.invoke = [&](Invocation inv) { dispatch(commands, ctx, std::move(inv)); };
  hooks.setup = [&](const std::vector<std::string>& launch_args) { setup_steps.run_all(ctx, launch_args); };
  hooks.second_launch = [&](const std::vector<std::string>& launch_args, const std::filesystem::path& cwd) {
    shell::handle_second_launch(ctx, launch_args, cwd);
  };
  hooks.main_window_closed = [&] { shell::main_window_closed(ctx); };
  hooks.open_external = [&](const std::string& url) { shell::open_in_browser(ctx, url); };

  int code = desktop->run(argc, argv, std::move(hooks));
  // Workers may still hold streams: end at once, as the app's own Quit does.
  spdlog::default_logger()->flush();
  std::fflush(nullptr);
  _exit(code);
}
