// What the rich editors look up: the "@" search over tasks, pages, files, repositories and stash
// items, and the model catalogue with prices and locked entries. `seed` fills both; without it
// the search finds nothing and the catalogue is empty.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <sstream>

#include "base/ascii.hpp"
#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;

Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }

std::string param(const RecordedRequest& req, const std::string& name) {
  auto it = req.query.find(name);
  return it == req.query.end() ? std::string() : it->second;
}

// The same things the seeded collections hold, so a chosen chip names something that exists.
json mentionable() {
  return json::array({
      {{"type", "task"}, {"id", "task-1"}, {"label", "Draft the launch post"}, {"sublabel", "To-Do"}},
      {{"type", "task"}, {"id", "task-2"}, {"label", "Collect beta feedback"}, {"sublabel", "In Progress"}},
      {{"type", "page"}, {"id", "page-2"}, {"label", "Launch plan"}, {"sublabel", "launch-plan"}},
      {{"type", "page"}, {"id", "page-1"}, {"label", "Memory"}, {"sublabel", "memory"}},
      {{"type", "file"}, {"id", "file-1"}, {"label", "launch-deck.pdf"}, {"sublabel", "2.4 MB"}},
      {{"type", "repo"}, {"id", "acme/web"}, {"label", "acme/web"}, {"sublabel", "Private"}},
      {{"type", "repo"}, {"id", "acme/api"}, {"label", "acme/api"}},
      {{"type", "stash"}, {"id", "item-1"}, {"label", "Launch checklist [draft]"}, {"sublabel", "example.com"}},
  });
}

json catalogue() {
  auto model = [](const char* id, const char* name, json cost, bool allowed = true, const char* lock = nullptr) {
    json m = {{"id", id}, {"name", name}, {"allowed", allowed}, {"cost", std::move(cost)}};
    if (lock) m["lockReason"] = lock;
    return m;
  };
  return json::array({
      model("openai/gpt-5-mini", "GPT-5 mini", {{"inputPerM", 0.3}, {"outputPerM", 2.4}}),
      model("anthropic/claude-sonnet-4.5", "Claude Sonnet 4.5", {{"inputPerM", 3.6}, {"outputPerM", 18}}),
      model("google/gemini-2.5-flash", "Gemini 2.5 Flash", {{"inputPerM", 0.36}, {"outputPerM", 3}}),
      model("meta-llama/llama-3.3-70b", "Llama 3.3 70B", {{"free", true}}),
      model("anthropic/claude-opus-4.1", "Claude Opus 4.1", {{"inputPerM", 18}, {"outputPerM", 90}}, false,
            "needs_credit"),
      model("x-ai/grok-4", "Grok 4", {{"inputPerM", 3.6}, {"outputPerM", 18}}, false, "needs_key"),
  });
}

void mention_routes(FakeService& svc, bool seed) {
  auto items = std::make_shared<const json>(seed ? mentionable() : json::array());
  auto models = std::make_shared<const json>(seed ? catalogue() : json::array());

  // An empty query answers the first few of each type as recent items; otherwise labels that
  // hold the query, case-insensitively.
  svc.route("GET", "/app/quick-chat/mentions", [&svc, items](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return reply(401, json{{"error", "unauthorized"}});
    std::set<std::string> types;
    std::stringstream list(param(req, "types"));
    for (std::string t; std::getline(list, t, ',');) types.insert(t);
    const std::string q = lower_ascii(param(req, "q"));
    json results = json::array();
    for (const auto& item : *items) {
      if (!types.empty() && !types.contains(item["type"].get<std::string>())) continue;
      if (!q.empty() && lower_ascii(item["label"].get<std::string>()).find(q) == std::string::npos) continue;
      results.push_back(item);
      if (q.empty() && results.size() == 5) break;
    }
    return reply(200, json{{"results", results}, {"recent", q.empty()}});
  });

  // Locked models are listed only when the page asks for them.
  svc.route("GET", "/app/quick-chat/models", [&svc, models](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return reply(401, json{{"error", "unauthorized"}});
    json shown = json::array();
    const bool all = param(req, "withDisabled") == "1";
    for (const auto& m : *models)
      if (all || m["allowed"].get<bool>()) shown.push_back(m);
    return reply(200, json{{"models", shown}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(mentions, mention_routes);

}  // namespace nv::test
