#include "app/app_context.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace nv {

bool ContextConfig::is_permitted(std::string_view window_label, std::string_view command) const {
  if (window_label != window.label) return false;
  return std::binary_search(permissions.begin(), permissions.end(), command);
}

std::unique_ptr<AppContext> build_app_context(AssetTable assets) {
  auto ctx = std::unique_ptr<AppContext>(new AppContext{generated::context_config(), std::move(assets)});
  if (ctx->config.version.empty() || ctx->config.window.label.empty())
    throw std::runtime_error("malformed built-in configuration");
  return ctx;
}

namespace {
struct ThreadJob {
  AssetTable assets;
  std::unique_ptr<AppContext> result;
  bool panicked = false;
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "nv-context");
  try {
    job->result = build_app_context(std::move(job->assets));
  } catch (...) {
    job->panicked = true;
  }
  return nullptr;
}
}  // namespace

std::unique_ptr<AppContext> build_app_context_on_thread(AssetTable assets) {
  ThreadJob job{std::move(assets), nullptr, false};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (job.panicked || !job.result) {
    std::fprintf(stderr, "generated context panicked during creation\n");
    std::exit(101);
  }
  return std::move(job.result);
}

}  // namespace nv
