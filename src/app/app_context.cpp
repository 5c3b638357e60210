/*
 * Checks the built-in configuration and joins it with the asset table into one context object. The
 * plain builder throws on a bad value; the threaded one turns that into an exit. The latter passes
 * inputs and outcome through a job record on the waiting caller's stack, so the join must come
 * before the result is read. The permission test is what the dispatcher asks about platform
 * commands.
 */
#include "app/app_context.hpp"

#include <glib.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "base/glib_ref.hpp"
#include "base/semver.hpp"

namespace nv {

bool ContextConfig::is_permitted(std::string_view window_label, std::string_view command) const {
  if (window_label != window.label) return false;
  // Binary search finds entries reliably only while the list stays sorted in string_view order.
  return std::binary_search(permissions.begin(), permissions.end(), command);
}

namespace {
bool is_web_url(const std::string& text) {
  GUriRef uri(g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr));
  if (!uri) return false;
  std::string scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  return (scheme == "http" || scheme == "https") && host && *host;
}
}  // namespace

std::unique_ptr<AppContext> build_app_context(AssetTable assets, ContextConfig config) {
  if (config.window.label.empty()) throw std::runtime_error("the configuration has no window");
  if (!parse_semver(config.version))
    throw std::runtime_error("the version \"" + config.version + "\" is not a semantic version");
  if (!is_web_url(config.dev_url))
    throw std::runtime_error("the development address \"" + config.dev_url + "\" is not an http(s) URL");
  return std::unique_ptr<AppContext>(new AppContext{std::move(config), std::move(assets)});
}

namespace {
struct ThreadJob {
  AssetTable assets;
  ContextConfig config;
  std::unique_ptr<AppContext> result;
  std::string panic;  // why creation failed, when it did
};

void* context_thread_main(void* arg) {
  auto* job = static_cast<ThreadJob*>(arg);
  pthread_setname_np(pthread_self(), "nv-context");
  // An exception leaving a thread's start function would end the process through std::terminate,
  // so it is kept as text for the waiting caller.
  try {
    job->result = build_app_context(std::move(job->assets), std::move(job->config));
  } catch (const std::exception& e) {
    job->panic = e.what();
  } catch (...) {
    job->panic = "unknown failure";
  }
  return nullptr;
}
}  // namespace

std::unique_ptr<AppContext> build_app_context_on_thread(AssetTable assets, ContextConfig config) {
  ThreadJob job{std::move(assets), std::move(config), nullptr, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
  pthread_t thread;
  // pthread_create returns its error code instead of setting errno, hence strerror(rc) below.
  int rc = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "generated context panicked during creation: %s\n", job.panic.c_str());
    std::exit(101);
  }
  return std::move(job.result);
}

}  // namespace nv
