#pragma once
// Semantic versions (semver.org 2.0.0): MAJOR.MINOR.PATCH, an optional pre-release after "-" and
// build metadata after "+", each a dot-separated list of [0-9A-Za-z-] identifiers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nv {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // empty for a release
  std::vector<std::string> build;  // no part in precedence
};

// Nothing for text that is not one (no leading zeros in numbers, no empty identifiers).
std::optional<SemVer> parse_semver(std::string_view text);

// -1, 0 or 1 by precedence: a pre-release before its release, build metadata ignored.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace nv
