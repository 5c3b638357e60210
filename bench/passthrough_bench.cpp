// A pass-through request against a running service (NV_BENCH_BASE_URL), beside a bare libcurl
// transfer of the same request; scripts/bench-passthrough adds the curl command line's own time.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "app/asset_table.hpp"
#include "app/headless_app.hpp"
#include "backend/http.hpp"
#include "backend/passthrough.hpp"

namespace {

using namespace nv;

// Null when the variable is unset. Both benchmarks test for that before they build a std::string
// from it, which must not be given a null pointer.
const char* base_url() { return std::getenv("NV_BENCH_BASE_URL"); }

void BM_PassThroughTasksRequest(benchmark::State& state) {
  if (!base_url()) return state.SkipWithError("set NV_BENCH_BASE_URL (scripts/bench-passthrough does)");
  Settings settings;
  settings.getenv = [](const std::string& name) -> std::optional<std::string> {
    if (name == "DESKTOP_QM_BASE_URL") return std::string(base_url());
    return std::nullopt;
  };
  AppState app_state;
  // The same token as in the bare libcurl request below, so that the two requests stay comparable.
  app_state.session_token.set("test-token");
  HeadlessApp app;
  Runtime runtime(1);
  platform::Services services;
  auto ctx_data = build_app_context(AssetTable::embedded());
  Context ctx{app_state, app, runtime, settings, ctx_data->config, services};
  // Chosen by position, so reordering the table behind proxy_families() changes what is measured
  // here.
  const backend::ProxyFamily* tasks = &backend::proxy_families()[0];
  backend::ProxyRequestArgs args{"GET", "/app/tasks", std::nullopt};
  for (auto _ : state) {
    auto r = backend::proxy_to_backend(ctx, args, *tasks);
    // Any status but 200 ends the run with an error, so quick error replies don't pass for fast
    // requests.
    if (!r || r->status != 200) return state.SkipWithError("the request failed");
    benchmark::DoNotOptimize(Value(*r));
  }
  runtime.shutdown();
}
BENCHMARK(BM_PassThroughTasksRequest)->Unit(benchmark::kMicrosecond);

// libcurl aborts a transfer when this returns a count other than the one it passed in, and without
// a write function it would print the body to standard output.
size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// What the curl tool does per transfer, without its process start: a fresh handle each time.
void BM_BareLibcurlSameRequest(benchmark::State& state) {
  if (!base_url()) return state.SkipWithError("set NV_BENCH_BASE_URL (scripts/bench-passthrough does)");
  // Done ahead of the loop so that the one-time set-up isn't charged to the first transfer.
  backend::ensure_curl_initialised();
  std::string url = std::string(base_url()) + "/app/tasks";
  for (auto _ : state) {
    // Connections are cached per handle, so a fresh one also means a new connection to the service
    // in each pass.
    backend::CurlHandle h(curl_easy_init());
    // libcurl keeps a pointer to this list and not a copy, so it has to live until the transfer
    // has ended.
    backend::CurlHeaders headers(curl_slist_append(nullptr, "Authorization: Bearer test-token"));
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(h.get());
  }
}
BENCHMARK(BM_BareLibcurlSameRequest)->Unit(benchmark::kMicrosecond);

}  // namespace
