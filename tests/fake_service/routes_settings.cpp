// The account's settings as the service keeps them: theme presets and the saved theme, the advanced
// settings record and notification e-mail addresses. `seed` adds a brand preset and a verified
// address. (MCP servers: routes_mcp.cpp.)
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>

#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;

// One instance is shared by every handler in this file and by the save and restore callbacks,
// through a shared_ptr each of them captures. The mutex guards all three values, so any new code
// that touches one has to hold it.
struct SettingsData {
  std::mutex mutex;
  // Null until a theme is posted, and GET then sends "theme_config": null.
  json theme = nullptr;
  json advanced = json::object();
  json emails = json::array();
};

Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }

// Builds the whole reply afresh on each call. "presets" maps an id to its colours and "order"
// lists the choices with their labels, so a new preset needs an entry in both.
json presets(bool seed) {
  json p = {
      {"light",
       {{"--bg-primary", "#ffffff"},
        {"--bg-secondary", "#f6f6f7"},
        {"--bg-tertiary", "#ededf0"},
        {"--text-primary", "#1a1a1a"},
        {"--text-secondary", "#6b6b6b"},
        {"--accent", "#333333"},
        {"--accent-hover", "#1a1a1a"},
        {"--border", "#dcdce1"}}},
      {"dark",
       {{"--bg-primary", "#0f0f0f"},
        {"--bg-secondary", "#1a1a1a"},
        {"--bg-tertiary", "#252525"},
        {"--text-primary", "#ffffff"},
        {"--text-secondary", "#888888"},
        {"--accent", "#808080"},
        {"--accent-hover", "#666666"},
        {"--border", "#2e2e2e"}}},
  };
  // "auto" is a choice without colours of its own: it appears in this list but has no entry in the
  // presets map.
  json order = json::array({{{"id", "auto"}, {"label", "System (Auto)"}},
                            {{"id", "light"}, {"label", "Light"}},
                            {{"id", "dark"}, {"label", "Dark"}}});
  if (seed) {
    p["harbor"] = {{"--bg-primary", "#0b1d2a"},   {"--bg-secondary", "#12293a"},   {"--bg-tertiary", "#1a3549"},
                   {"--text-primary", "#e6f1f8"}, {"--text-secondary", "#8fb3c9"}, {"--accent", "#3fa7d6"},
                   {"--accent-hover", "#2b8fbd"}, {"--border", "#21425a"}};
    order.push_back({{"id", "harbor"}, {"label", "Harbor"}});
    // Like "auto", "custom" is listed without a colour set.
    order.push_back({{"id", "custom"}, {"label", "Custom"}});
  }
  return json{{"presets", p}, {"order", order}};
}

void settings_routes(FakeService& svc, bool seed) {
  auto data = std::make_shared<SettingsData>();
  if (seed) {
    data->advanced = {{"warmup_seconds", 120},
                      {"show_model_cost", true},
                      {"favorite_models", {"anthropic/claude-sonnet-4.5"}},
                      {"chat_history_sort", "updated"},
                      {"pages_sort", "updated"},
                      {"chat_font_scale", 1}};
    data->emails =
        json::array({{{"id", "email-1"}, {"email", "ops@example.com"}, {"label", "Ops"}, {"verified", true}}});
  }
  // Saves and restores the settings under one name. The two callbacks must agree on the keys: the
  // reader uses at(), which throws when a key is missing, so a field added to one belongs in the
  // other.
  svc.store().keep(
      "settings",
      [data] {
        std::lock_guard lock(data->mutex);
        return json{{"theme", data->theme}, {"advanced", data->advanced}, {"emails", data->emails}};
      },
      [data](const json& in) {
        std::lock_guard lock(data->mutex);
        data->theme = in.at("theme");
        data->advanced = in.at("advanced");
        data->emails = in.at("emails");
      });
  // Wraps a handler with what the settings routes share. Authorisation is checked before the lock
  // is taken, and the lock is then held until the handler returns, so a handler must not lock the
  // mutex again: std::mutex is not recursive.
  auto guarded = [&svc, data](auto fn) {
    return [&svc, data, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return reply(401, json{{"error", "unauthorized"}});
      std::lock_guard lock(data->mutex);
      // With exceptions off, a malformed or empty body becomes a discarded value for which
      // is_object() is false. GET handlers ignore it; the theme and advanced POST handlers test
      // for an object first and answer 400.
      json body = json::parse(req.body, nullptr, false);
      return fn(*data, body);
    };
  };
  // The presets depend on the seed flag alone, so this handler captures it and leaves the shared
  // data unread.
  svc.route("GET", "/app/theme/presets",
            guarded([seed](SettingsData&, const json&) { return reply(200, presets(seed)); }));
  svc.route("GET", "/app/settings/theme", guarded([](SettingsData& d, const json&) {
              return reply(200, json{{"theme_config", d.theme}});
            }));
  svc.route("POST", "/app/settings/theme", guarded([](SettingsData& d, const json& body) {
              if (!body.is_object() || !body.contains("preset"))
                return reply(400, json{{"error", "preset is required"}});
              // The whole body replaces the old theme, so whatever keys came with "preset" are
              // returned by the next GET.
              d.theme = body;
              return reply(200, json{{"ok", true}});
            }));
  svc.route("GET", "/app/settings/advanced", guarded([](SettingsData& d, const json&) {
              return reply(200, json{{"advanced_settings", d.advanced}});
            }));
  svc.route("POST", "/app/settings/advanced", guarded([](SettingsData& d, const json& body) {
              if (!body.is_object()) return reply(400, json{{"error", "a JSON object is required"}});
              // Merges by top-level key: posting {"warmup_seconds": 60} over the seeded record
              // changes that value and keeps the other five. A nested object or list is replaced
              // whole.
              d.advanced.update(body);
              return reply(200, json{{"advanced_settings", d.advanced}});
            }));
  svc.route("GET", "/app/notification-emails", guarded([](SettingsData& d, const json&) {
              return reply(200, json{{"emails", d.emails}});
            }));
  // Checks that an address was given and stores nothing; the address joins the list when a code is
  // verified.
  svc.route("POST", "/app/notification-emails/request-code", guarded([](SettingsData&, const json& body) {
              if (!body.is_object() || !body.value("email", std::string()).size())
                return reply(400, json{{"error", "email is required"}});
              return reply(200, json{{"ok", true}});
            }));
  // Any six digits verify in the fake service; 000000 is the wrong code.
  svc.route("POST", "/app/notification-emails/verify-code", guarded([](SettingsData& d, const json& body) {
              std::string code = body.is_object() ? body.value("code", std::string()) : std::string();
              if (code == "000000") return reply(400, json{{"error", "That code is not right."}});
              std::string id = "email-" + std::to_string(d.emails.size() + 2);
              d.emails.push_back({{"id", id}, {"email", body.value("email", std::string())}, {"verified", true}});
              return reply(200, json{{"ok", true}});
            }));
  svc.route("POST", "/app/notification-emails/remove", guarded([](SettingsData& d, const json& body) {
              std::string id = body.is_object() ? body.value("id", std::string()) : std::string();
              // Rebuilds the list without the given id. An unknown id leaves the list as it was
              // and still answers ok.
              json kept = json::array();
              for (const auto& e : d.emails)
                if (e.value("id", std::string()) != id) kept.push_back(e);
              d.emails = kept;
              return reply(200, json{{"ok", true}});
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(settings, settings_routes);

}  // namespace nv::test
