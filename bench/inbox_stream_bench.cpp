// Event streams: events per second from the fake service through the block parser to emitted
// events, and how long a cancel takes to end a stream. Run through scripts/bench-streams, which
// starts the fake service and sets NV_BENCH_BASE_URL.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/app_context.hpp"
#include "app/asset_table.hpp"
#include "app/headless_app.hpp"
#include "backend/http.hpp"
#include "inbox/streams.hpp"

namespace {

using namespace nv;
using Clock = std::chrono::steady_clock;

// An app handle that only counts events: the figure is the stream's, not a recorder's.
class CountingApp : public HeadlessApp {
 public:
  void emit(const std::string&, const Value&) override { count.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<size_t> count{0};
};

struct Rig {
  std::string base = std::getenv("NV_BENCH_BASE_URL") ? std::getenv("NV_BENCH_BASE_URL") : "";
  Settings settings;
  AppState state;
  CountingApp app;
  Runtime runtime{1};
  platform::Services services;
  std::unique_ptr<AppContext> app_ctx = build_app_context(AssetTable::embedded());
  std::unique_ptr<Context> ctx;

  Rig() {
    settings.getenv = [this](const std::string& n) -> std::optional<std::string> {
      if (n == "DESKTOP_QM_BASE_URL") return base;
      return std::nullopt;
    };
    state.session_token.set("test-token");
    ctx = std::make_unique<Context>(Context{state, app, runtime, settings, app_ctx->config, services});
  }

  // Scripts the next tasks stream of the service.
  bool flood(size_t events, bool hold_open) {
    backend::ClientConfig c;
    c.default_headers = {{"Content-Type", "application/json"}};
    backend::HttpRequest r;
    r.method = "POST";
    r.url = base + "/_fake/inbox/flood";
    r.body = R"({"path":"/app/tasks/stream","events":)" + std::to_string(events) + R"(,"batch":200,"hold_open":)" +
             (hold_open ? "true" : "false") + "}";
    auto reply = backend::send(c, r);
    return reply && reply->success();
  }
};

void BM_StreamEventsPerSecond(benchmark::State& state) {
  Rig rig;
  if (rig.base.empty()) return state.SkipWithError("NV_BENCH_BASE_URL is not set (use scripts/bench-streams)");
  const size_t events = static_cast<size_t>(state.range(0));
  size_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!rig.flood(events, false)) return state.SkipWithError("the fake service refused the flood");
    rig.app.count = 0;
    state.ResumeTiming();
    auto r = inbox::tasks_stream(*rig.ctx, "bench");
    benchmark::DoNotOptimize(r);
    total += rig.app.count.load();
  }
  if (total != events * state.iterations()) state.SkipWithError("events were lost");
  state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamEventsPerSecond)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// From the cancel command to the stream command's return, with the stream idle in its wait.
void BM_StreamCancelLatency(benchmark::State& state) {
  Rig rig;
  if (rig.base.empty()) return state.SkipWithError("NV_BENCH_BASE_URL is not set (use scripts/bench-streams)");
  double worst_us = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!rig.flood(1, true)) return state.SkipWithError("the fake service refused the flood");
    rig.app.count = 0;
    std::promise<Clock::time_point> ended;
    std::thread stream([&] {
      (void)inbox::tasks_stream(*rig.ctx, "idle");
      ended.set_value(Clock::now());
    });
    while (rig.app.count.load() == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // well inside its 250 ms wait
    state.ResumeTiming();
    auto start = Clock::now();
    (void)inbox::tasks_stream_cancel(*rig.ctx, "idle");
    auto end = ended.get_future().get();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    worst_us = std::max(worst_us, std::chrono::duration<double, std::micro>(end - start).count());
    state.PauseTiming();
    stream.join();
    state.ResumeTiming();
  }
  state.counters["worst_us"] = worst_us;
}
BENCHMARK(BM_StreamCancelLatency)->Iterations(50)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
