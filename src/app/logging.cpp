/*
 * Sets up spdlog from the environment and hands out loggers by name, all writing to one shared
 * stderr sink. A logger is made on first request and then found in spdlog's registry, which keeps
 * it alive behind the returned reference. The mutex covers both look-up and creation, so two
 * threads asking for a new name cannot both register it.
 */
#include "app/logging.hpp"

#include <spdlog/cfg/helpers.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <cstdlib>
#include <mutex>

namespace nv {

namespace {
std::mutex g_mutex;
std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> g_sink;

// Call with g_mutex held, as there is no lock here. The style variable is read once, when the sink
// is first made.
std::shared_ptr<spdlog::sinks::stderr_color_sink_mt> sink() {
  if (!g_sink) {
    const char* style = std::getenv("NORVANE_LOG_STYLE");
    std::string s = style ? style : "auto";
    auto mode = s == "always"  ? spdlog::color_mode::always
                : s == "never" ? spdlog::color_mode::never
                               : spdlog::color_mode::automatic;
    g_sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    g_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %^%-5l%$ %n: %v",
                                                                      spdlog::pattern_time_type::utc));
  }
  return g_sink;
}

std::shared_ptr<spdlog::logger> make_logger(const std::string& name) {
  auto logger = std::make_shared<spdlog::logger>(name, sink());
  spdlog::initialize_logger(logger);  // applies the levels loaded from the filter
  return logger;
}
}  // namespace

void init_logging() {
  std::lock_guard lock(g_mutex);
  const char* filter = std::getenv("NORVANE_LOG");
  // The base level for names the filter leaves out: "net=debug" alone keeps the others at info.
  spdlog::set_level(spdlog::level::info);
  auto main_logger = spdlog::get(kLogTarget);
  if (!main_logger) {
    main_logger = std::make_shared<spdlog::logger>(kLogTarget, sink());
    spdlog::register_logger(main_logger);
  }
  spdlog::set_default_logger(main_logger);
  // After the main logger is registered, so the filter reaches it too. An empty variable counts as
  // unset.
  spdlog::cfg::helpers::load_levels(filter && *filter ? filter : "info");
  spdlog::flush_on(spdlog::level::warn);
}

spdlog::logger& log() { return log_target(kLogTarget); }

spdlog::logger& log_target(const std::string& target) {
  std::lock_guard lock(g_mutex);
  auto logger = spdlog::get(target);
  if (!logger) logger = make_logger(target);
  return *logger;
}

std::string escape_log_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Other bytes, backslashes included, pass through unchanged.
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace nv
