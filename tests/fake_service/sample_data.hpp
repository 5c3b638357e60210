#pragma once
#include <nlohmann/json.hpp>

namespace nv::test {
// The sample account's records by collection name, as the store keeps them.
nlohmann::json sample_records();
}  // namespace nv::test
