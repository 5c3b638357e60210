#pragma once
// What every command receives: the shared state, the application, the runtime, the injected
// settings, the built-in configuration and the platform's services.
#include "app/app_context.hpp"
#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "app/runtime.hpp"
#include "app/settings.hpp"
#include "platform/services.hpp"

namespace nv {

struct Context {
  AppState& state;
  AppHandle& app;
  Runtime& runtime;
  const Settings& settings;
  const ContextConfig& config;
  platform::Services& platform;
};

}  // namespace nv
