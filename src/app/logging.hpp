#pragma once
#include <spdlog/spdlog.h>

#include <memory>
#include <string>
#include <string_view>

namespace nv {

inline constexpr const char* kLogTarget = "norvane_desktop";

// Installs the process-wide logger from NORVANE_LOG (filter, default "info") and
// NORVANE_LOG_STYLE ("auto", "always", "never": colouring).
void init_logging();

// The logger of the program's own code, or of a named module target.
spdlog::logger& log();
spdlog::logger& log_target(const std::string& target);

// Text from outside made safe for one log line: CR and LF cannot start a forged line.
std::string escape_log_text(std::string_view text);

}  // namespace nv
