// The drop box upload's streaming path beside `curl -F` to the same route, in one run: the
// throughput ratio and how far this process's peak memory grows while it sends the file.
// Driven by scripts/bench-kitebin-upload, which starts a receiving server faster than both
// sides and makes the file; without NV_BENCH_BASE_URL and NV_BENCH_UPLOAD_FILE it is skipped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_context.hpp"
#include "app/asset_table.hpp"
#include "app/headless_app.hpp"
#include "backend/network.hpp"
#include "files/kitebin_upload.hpp"

extern char** environ;

namespace {

using namespace nv;
using Clock = std::chrono::steady_clock;

// kB figures of /proc/self/status ("VmRSS", "VmHWM").
long status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  return -1;
}

// Resets the peak so that VmHWM afterwards is the peak of what follows.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The whole process's: the upload's bytes go out on the network thread.
double process_cpu_seconds() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct CurlRun {
  double seconds = 0;
  double cpu_seconds = 0;
  long max_rss_kib = 0;
  bool ok = false;
};

CurlRun run_curl(const std::string& url, const std::string& file) {
  std::vector<std::string> args{"curl",
                                "-sS",
                                "-f",
                                "-o",
                                "/dev/null",
                                "-H",
                                "Authorization: Bearer test-token",
                                "-H",
                                "Expect:",
                                "-F",
                                "files=@" + file + ";type=application/octet-stream",
                                url};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  CurlRun run;
  auto begun = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  run.seconds = std::chrono::duration<double>(Clock::now() - begun).count();
  run.max_rss_kib = usage.ru_maxrss;
  run.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

void BM_KitebinUploadBesideCurl(benchmark::State& state) {
  const char* base = std::getenv("NV_BENCH_BASE_URL");
  const char* file = std::getenv("NV_BENCH_UPLOAD_FILE");
  if (!base || !file) {
    state.SkipWithError("set NV_BENCH_BASE_URL and NV_BENCH_UPLOAD_FILE (scripts/bench-kitebin-upload does)");
    for (auto _ : state) {
    }
    return;
  }
  std::string base_url = base;
  Settings settings;
  settings.getenv = [base_url](const std::string& name) -> std::optional<std::string> {
    if (name == "DESKTOP_QM_BASE_URL") return base_url;
    return std::nullopt;
  };
  settings.timeouts.client_long = std::chrono::minutes(10);
  AppState app_state;
  HeadlessApp app;
  Runtime runtime(1);
  platform::Services services;
  auto ctx_data = build_app_context(AssetTable::embedded());
  Context ctx{app_state, app, runtime, settings, ctx_data->config, services};

  struct stat st {};
  ::stat(file, &st);
  const double mib = static_cast<double>(st.st_size) / (1 << 20);
  std::vector<double> ours, theirs, ours_cpu, theirs_cpu;
  long growth_kib = 0, curl_rss_kib = 0;
  const int rounds = static_cast<int>(state.range(0));
  // As the app does once a session is loaded: the upload comes on a started network stack, as
  // each `curl -F` comes on a loaded program.
  backend::warm_network();

  for (auto _ : state) {
    for (int round = 0; round < rounds; ++round) {
      // Alternate who goes first, so that neither always meets a warm or cold service.
      auto curl_turn = [&] {
        auto run = run_curl(base_url + "/desktop/kitebin/upload", file);
        if (!run.ok) state.SkipWithError("curl -F failed");
        theirs.push_back(run.seconds);
        theirs_cpu.push_back(run.cpu_seconds);
        curl_rss_kib = std::max(curl_rss_kib, run.max_rss_kib);
      };
      if (round % 2 == 1) curl_turn();

      int fd = ::open(file, O_RDONLY | O_CLOEXEC);
      reset_peak_rss();
      long before = status_kib("VmRSS");
      auto begun = Clock::now();
      auto cpu_begun = process_cpu_seconds();
      auto reply = files::send_upload(ctx, "test-token",
                                      {fd, static_cast<uint64_t>(st.st_size), "big.bin", "application/octet-stream"});
      ours.push_back(std::chrono::duration<double>(Clock::now() - begun).count());
      ours_cpu.push_back(process_cpu_seconds() - cpu_begun);
      growth_kib = std::max(growth_kib, status_kib("VmHWM") - before);
      ::close(fd);
      if (!reply || !reply->success()) state.SkipWithError("the upload failed");

      if (round % 2 == 0) curl_turn();
    }
  }
  // Medians, so one slow round of either does not decide.
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  double ours_s = median(ours), theirs_s = median(theirs);
  state.counters["MiB"] = mib;
  state.counters["ours_MiB_per_s"] = ours_s > 0 ? mib / ours_s : 0;
  state.counters["curl_MiB_per_s"] = theirs_s > 0 ? mib / theirs_s : 0;
  state.counters["throughput_ratio"] = ours_s > 0 ? theirs_s / ours_s : 0;
  // The server's own variance, as curl meets it, and each round's own ratio.
  auto [curl_fast, curl_slow] = std::minmax_element(theirs.begin(), theirs.end());
  if (!theirs.empty()) {
    state.counters["curl_MiB_per_s_lo"] = mib / *curl_slow;
    state.counters["curl_MiB_per_s_hi"] = mib / *curl_fast;
  }
  std::vector<double> round_ratios;
  for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i) round_ratios.push_back(theirs[i] / ours[i]);
  if (!round_ratios.empty()) {
    state.counters["round_ratio_lo"] = *std::min_element(round_ratios.begin(), round_ratios.end());
    state.counters["round_ratio_hi"] = *std::max_element(round_ratios.begin(), round_ratios.end());
  }
  state.counters["ours_cpu_s"] = median(ours_cpu);
  state.counters["curl_cpu_s"] = median(theirs_cpu);
  state.counters["peak_rss_growth_MiB"] = growth_kib / 1024.0;
  state.counters["curl_peak_rss_MiB"] = curl_rss_kib / 1024.0;
}
BENCHMARK(BM_KitebinUploadBesideCurl)->Arg(1)->Arg(3)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
