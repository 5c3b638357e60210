#pragma once
#include <nlohmann/json.hpp>

namespace nv::test {
// The moment the sample data was written for: its time stamps are that far in the past. A service
// on the real clock moves them all by the time since.
constexpr const char* kSampleNow = "2026-12-21T12:00:00Z";
// The sample account's records by collection name, as the store keeps them.
nlohmann::json sample_records();
}  // namespace nv::test
