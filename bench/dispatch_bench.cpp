// Hot paths of the core: dispatching a synchronous command, serving the largest script.
#include <benchmark/benchmark.h>

#include "app/asset_table.hpp"
#include "app/command.hpp"
#include "app/headless_app.hpp"
#include "app/subsystems.hpp"

namespace {

using namespace nv;

void BM_DispatchSyncCommand(benchmark::State& state) {
  Settings settings;
  // Answers every name with nothing, so a lookup through settings doesn't depend on the
  // environment of the machine running the benchmark.
  settings.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  AppState app_state;
  HeadlessApp app;
  Runtime runtime(1);
  platform::Services services;
  auto ctx_data = build_app_context(AssetTable::embedded());
  Context ctx{app_state, app, runtime, settings, ctx_data->config, services};
  CommandTable table;
  // The application's own commands are registered first, so the dispatch finds its command in a
  // table of realistic size.
  register_all_commands(table);
  Value payload = Value::parse(R"({"count": 3})");
  // OnCaller keeps the handler on the dispatching thread, so the answer is there to be consumed as
  // soon as dispatch returns.
  table.add(command("bench_set_count", Runs::OnCaller, fields(arg<uint32_t>("count")),
                    [](Context& c, uint32_t n) { c.state.agent_unread.set(n); }));
  std::string answer;
  for (auto _ : state) {
    // The invocation is moved into dispatch, so each pass needs a new one and the cost of building
    // it is part of the figure.
    Invocation inv{"bench_set_count", payload, [&](Result<Value> r) { answer = dump(r.value()); }};
    dispatch(table, ctx, std::move(inv));
    benchmark::DoNotOptimize(answer);
  }
}
BENCHMARK(BM_DispatchSyncCommand);

void BM_ServeLargestScript(benchmark::State& state) {
  auto table = AssetTable::embedded();
  std::string_view largest;
  size_t size = 0;
  // The comparison is strict, so of two scripts of equal size the first one met is kept.
  for (const auto& e : table.entries())
    if (e.key.ends_with(".js") && e.size > size) {
      size = e.size;
      largest = e.key;
    }
  size_t bytes = 0;
  for (auto _ : state) {
    auto served = table.serve(largest);
    // Throughput is counted from the bytes handed out, not from the size in the entry.
    bytes += served->bytes.size();
    benchmark::DoNotOptimize(served);
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ServeLargestScript);

}  // namespace
