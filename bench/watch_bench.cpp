// Hot paths of the folder watcher: the name rules run for every new file, and a burst of new
// files from creation on disk to the last report.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/asset_table.hpp"
#include "app/context.hpp"
#include "app/headless_app.hpp"
#include "app/logging.hpp"
#include "files/folder_watcher.hpp"
#include "platform/linux/inotify_watcher.hpp"

namespace {

using namespace nv;
namespace fs = std::filesystem;

void BM_SkippedName(benchmark::State& state) {
  const std::vector<std::string> names = {"Report.PDF", "clip.MOV.crdownload", ".DS_Store", "Ünïcode résumé.docx"};
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(files::is_skipped_name(names[i++ % names.size()]));
}
BENCHMARK(BM_SkippedName);

// Files created in a watched folder until every one has been reported (settle time 1 ms).
void BM_BurstToReports(benchmark::State& state) {
  init_logging();
  const int n = int(state.range(0));
  std::string tmpl = (fs::temp_directory_path() / "nv-bench-XXXXXX").string();
  fs::path root = mkdtemp(tmpl.data());
  Settings settings;
  settings.getenv = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
  settings.timeouts.watcher_settle = std::chrono::milliseconds(1);
  AppState app_state;
  HeadlessApp app;
  Runtime runtime(4);
  platform::linux_impl::InotifyWatchers file_watchers;
  platform::Services services;
  services.file_watchers = &file_watchers;
  auto ctx_data = build_app_context(AssetTable::embedded());
  Context ctx{app_state, app, runtime, settings, ctx_data->config, services};
  int round = 0;
  for (auto _ : state) {
    fs::path dir = root / std::to_string(round++);
    fs::create_directory(dir);
    auto watcher = files::build_fs_watcher(ctx);
    if (!watcher || !(*watcher)->watch(dir.string(), true)) {
      state.SkipWithError("no watcher");
      break;
    }
    app.clear_events();
    for (int i = 0; i < n; ++i) std::ofstream(dir / ("f" + std::to_string(i))) << "x";
    while (app.events().size() < size_t(n)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.SetItemsProcessed(state.iterations() * n);
  runtime.shutdown();
  fs::remove_all(root);
}
BENCHMARK(BM_BurstToReports)->Arg(10'000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
