#pragma once
// The chat tools' fake routes offer the streamed reply a sponsored card.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "fake_service.hpp"

namespace nv::test {

// The "ad" event's data for a reply to `said`, when it asks for a sponsored card: its impression
// and click addresses lead back to this service.
std::optional<nlohmann::json> sponsored_card(const RecordedRequest& req, const std::string& said);

}  // namespace nv::test
