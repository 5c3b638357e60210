// The service's sign-in (password and browser PKCE), analytics, and small collections for the
// pass-through families. State lives per service instance; `seed` fills the collections.
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <memory>
#include <mutex>

#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using json = nlohmann::json;

// The password login lets any e-mail and password in, but for this one, which it refuses.
constexpr const char* kRefusedPassword = "wrong-password";

struct Challenge {
  std::string code_challenge, state, redirect_uri, code;
};

struct Collection {
  std::string prefix;    // "/app/tasks"
  std::string list_key;  // "tasks"
  std::string item_key;  // "task"
  json extra;            // further keys of the list reply
  json items = json::array();
};

struct BackendData {
  std::mutex mutex;
  int next = 1;
  std::map<std::string, Challenge> challenges;  // by challenge id
  std::map<std::string, std::string> refresh_tokens;  // refresh token -> its access token
  std::vector<Collection> collections;

  std::string fresh(const std::string& prefix) { return prefix + "-" + std::to_string(next++); }
};

Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply error(int status, const std::string& text) { return reply(status, json{{"error", text}}); }

json body_of(const RecordedRequest& req) { return json::parse(req.body, nullptr, false); }

std::string text_field(const json& j, const char* key) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string()) return {};
  return j[key].get<std::string>();
}

// The S256 code challenge of a verifier: base64url(SHA-256(verifier)), no padding.
std::string s256(const std::string& verifier) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size());
  char out[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
  sodium_bin2base64(out, sizeof out, digest, sizeof digest, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  return out;
}

std::string query_encode(const std::string& v) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : v) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else out += {'%', hex[c >> 4], hex[c & 15]};
  }
  return out;
}

json token_pair(BackendData& d, FakeService& svc) {
  auto access = d.fresh("access");
  auto refresh = d.fresh("refresh");
  d.refresh_tokens[refresh] = access;
  {
    std::lock_guard lock(svc.store().mutex);
    svc.store().valid_tokens.insert(access);
  }
  return json{{"ok", true},
              {"access_token", access},
              {"refresh_token", refresh},
              {"token_type", "Bearer"},
              {"expires_at", "2099-01-01T00:00:00Z"},
              {"refresh_expires_at", "2099-02-01T00:00:00Z"}};
}

void sign_in_routes(FakeService& svc, const std::shared_ptr<BackendData>& data) {
  svc.route("POST", "/app/login", [](const RecordedRequest& req) {
    auto b = body_of(req);
    auto password = text_field(b, "password");
    if (text_field(b, "email").empty() || password.empty() || password == kRefusedPassword)
      return error(401, "invalid credentials");
    return reply(200, json{{"token", "test-token"}});
  });

  svc.route("POST", "/app/auth/desktop/start", [&svc, data](const RecordedRequest& req) {
    auto b = body_of(req);
    for (const char* key : {"app_base_url", "code_challenge", "device_name", "platform", "redirect_uri", "state"})
      if (!b.is_object() || !b.contains(key) || !b[key].is_string()) return error(400, std::string("missing ") + key);
    std::lock_guard lock(data->mutex);
    auto id = data->fresh("challenge");
    data->challenges[id] = Challenge{b["code_challenge"], b["state"], b["redirect_uri"], data->fresh("code")};
    return reply(200, json{{"ok", true},
                           {"challenge_id", id},
                           {"state", b["state"]},
                           {"connect_url", svc.base_url() + "/app/auth/desktop/connect?challenge_id=" + id},
                           {"expires_at", "2099-01-01T00:10:00Z"}});
  });

  // The browser's sign-in page approves at once and sends the browser to the app's link.
  svc.route("GET", "/app/auth/desktop/connect", [data](const RecordedRequest& req) {
    auto q = req.query.find("challenge_id");
    std::lock_guard lock(data->mutex);
    auto it = q == req.query.end() ? data->challenges.end() : data->challenges.find(q->second);
    if (it == data->challenges.end()) return Reply::text(404, "unknown sign-in attempt");
    Reply r = Reply::text(302, "");
    r.headers.emplace_back("Location", it->second.redirect_uri + "?code=" + query_encode(it->second.code) +
                                           "&state=" + query_encode(it->second.state) +
                                           "&challenge_id=" + query_encode(it->first));
    return r;
  });

  svc.route("POST", "/app/auth/desktop/exchange", [&svc, data](const RecordedRequest& req) {
    auto b = body_of(req);
    std::lock_guard lock(data->mutex);
    auto it = data->challenges.find(text_field(b, "challenge_id"));
    if (it == data->challenges.end()) return error(400, "unknown challenge");
    if (it->second.code != text_field(b, "code")) return error(400, "invalid code");
    if (s256(text_field(b, "code_verifier")) != it->second.code_challenge) return error(400, "invalid code verifier");
    data->challenges.erase(it);
    json pair = token_pair(*data, svc);
    pair["user"] = json{{"email", "user@example.com"}, {"user_id", "user-1"}};
    return reply(200, pair);
  });

  svc.route("POST", "/app/auth/desktop/refresh", [&svc, data](const RecordedRequest& req) {
    std::lock_guard lock(data->mutex);
    auto it = data->refresh_tokens.find(text_field(body_of(req), "refresh_token"));
    if (it == data->refresh_tokens.end()) return error(401, "invalid refresh token");
    data->refresh_tokens.erase(it);
    return reply(200, token_pair(*data, svc));
  });

  svc.route("POST", "/app/auth/desktop/logout", [&svc, data](const RecordedRequest& req) {
    std::lock_guard lock(data->mutex);
    auto it = data->refresh_tokens.find(text_field(body_of(req), "refresh_token"));
    bool revoked = it != data->refresh_tokens.end();
    if (revoked) {
      std::lock_guard store_lock(svc.store().mutex);
      svc.store().valid_tokens.erase(it->second);
      data->refresh_tokens.erase(it);
    }
    return reply(200, json{{"ok", true}, {"revoked", revoked}});
  });

  svc.route("POST", "/app/analytics/track", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return error(401, "unauthorized");
    return reply(200, json{{"ok", true}});
  });
}

Collection* find_collection(BackendData& d, const std::string& prefix) {
  for (auto& c : d.collections)
    if (c.prefix == prefix) return &c;
  return nullptr;
}

json* find_item(Collection& c, const std::string& id) {
  for (auto& item : c.items)
    if (item["id"] == id) return &item;
  return nullptr;
}

void collection_routes(FakeService& svc, const std::shared_ptr<BackendData>& data, const std::string& prefix) {
  auto guarded = [&svc, data, prefix](auto fn) {
    return [&svc, data, prefix, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return error(401, "unauthorized");
      std::lock_guard lock(data->mutex);
      return fn(*find_collection(*data, prefix), req, *data);
    };
  };
  auto id_of = [](const RecordedRequest& req) { return req.path.substr(req.path.rfind('/') + 1); };

  svc.route("GET", prefix, guarded([](Collection& c, const RecordedRequest& req, BackendData&) {
              json out = c.extra;
              auto project = req.query.find("projectId");
              out[c.list_key] = json::array();
              for (const auto& item : c.items) {
                bool in = project == req.query.end() ||
                          (item.contains("project") && item["project"].is_object() &&
                           item["project"].value("id", "") == project->second);
                if (in) out[c.list_key].push_back(item);
              }
              if (c.list_key == "pages") out["total"] = c.items.size();
              return reply(200, out);
            }));
  svc.route("POST", prefix, guarded([](Collection& c, const RecordedRequest& req, BackendData& d) {
              json item = body_of(req);
              if (!item.is_object()) return error(400, "a JSON object is required");
              item["id"] = d.fresh(c.item_key);
              item["created_at"] = item["updated_at"] = "2026-12-21T12:00:00Z";
              c.items.push_back(item);
              return reply(200, json{{c.item_key, item}});
            }));
  svc.route("GET", prefix + "/*", guarded([id_of](Collection& c, const RecordedRequest& req, BackendData&) {
              json* item = find_item(c, id_of(req));
              if (!item) return error(404, "not found");
              return reply(200, json{{c.item_key, *item}});
            }));
  svc.route("PUT", prefix + "/*", guarded([id_of](Collection& c, const RecordedRequest& req, BackendData&) {
              json* item = find_item(c, id_of(req));
              json changes = body_of(req);
              if (!item) return error(404, "not found");
              if (!changes.is_object()) return error(400, "a JSON object is required");
              std::string id = (*item)["id"];
              item->update(changes);
              (*item)["id"] = id;
              return reply(200, json{{c.item_key, *item}});
            }));
  svc.route("DELETE", prefix + "/*", guarded([id_of](Collection& c, const RecordedRequest& req, BackendData&) {
              auto& items = c.items;
              for (auto it = items.begin(); it != items.end(); ++it)
                if ((*it)["id"] == id_of(req)) {
                  items.erase(it);
                  return reply(200, json{{"ok", true}});
                }
              return error(404, "not found");
            }));
}

void add_collections(BackendData& d, bool seed) {
  d.collections = {
      {"/app/tasks", "tasks", "task", json::object(), json::array()},
      {"/app/pages", "pages", "page", json::object(), json::array()},
      {"/app/runbooks", "runbooks", "runbook",
       json{{"runbookTemplates", json::array()}, {"runbookWizard", nullptr}}, json::array()},
  };
  if (!seed) return;
  const char* at = "2026-12-20T09:00:00Z";
  // The projects themselves are the projects' routes'; these are copies of what items show.
  const json launch = {{"id", "p1"}, {"name", "Launch"}, {"color", "#3b82f6"}};
  const json research = {{"id", "p2"}, {"name", "Research"}, {"color", "#10b981"}};
  find_collection(d, "/app/tasks")->items = json::array({
      {{"id", "task-1"}, {"title", "Draft the launch post"}, {"status", "todo"}, {"priority", "high"},
       {"project", launch}, {"tags", {"writing"}}, {"created_at", at}, {"updated_at", at}},
      {{"id", "task-2"}, {"title", "Collect beta feedback"}, {"status", "in_progress"}, {"priority", "medium"},
       {"project", launch}, {"tags", json::array()}, {"created_at", at}, {"updated_at", at}},
      {{"id", "task-3"}, {"title", "Compare vector stores"}, {"status", "done"}, {"priority", "low"},
       {"project", research}, {"tags", {"research"}}, {"created_at", at}, {"updated_at", at}},
  });
  find_collection(d, "/app/pages")->items = json::array({
      {{"id", "page-1"}, {"slug", "memory"}, {"title", "Memory"}, {"content", "# Memory\n\nThings to remember."},
       {"created_at", at}, {"updated_at", at}},
      {{"id", "page-2"}, {"slug", "launch-plan"}, {"title", "Launch plan"}, {"project", launch},
       {"content", "# Launch plan\n\n1. Draft\n2. Review\n3. Ship"}, {"created_at", at}, {"updated_at", at}},
  });
  find_collection(d, "/app/runbooks")->items = json::array({
      {{"id", "runbook-1"}, {"public_id", "rb-weekly"}, {"name", "Weekly review"}, {"color", "#f5a623"},
       {"created_at", at}, {"updated_at", at}},
  });
  d.next = 100;
}

// The tasks and pages are items a project can hold: the projects' routes reach them through the store.
void offer_project_items(FakeService& svc, const std::shared_ptr<BackendData>& data, const std::string& type,
                         const std::string& prefix) {
  FakeService::Store::ProjectItems items;
  items.list = [data, prefix] {
    std::lock_guard lock(data->mutex);
    return find_collection(*data, prefix)->items;
  };
  items.assign = [data, prefix](const std::string& id, const json& project) {
    std::lock_guard lock(data->mutex);
    json* item = find_item(*find_collection(*data, prefix), id);
    if (item) (*item)["project"] = project;
    return item != nullptr;
  };
  items.remove = [data, prefix](const std::string& id) {
    std::lock_guard lock(data->mutex);
    auto& list = find_collection(*data, prefix)->items;
    for (auto it = list.begin(); it != list.end(); ++it)
      if ((*it)["id"] == id) {
        list.erase(it);
        return true;
      }
    return false;
  };
  svc.store().project_items[type] = std::move(items);
}

void backend_routes(FakeService& svc, bool seed) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  auto data = std::make_shared<BackendData>();
  add_collections(*data, seed);
  sign_in_routes(svc, data);
  for (const auto& c : data->collections) collection_routes(svc, data, c.prefix);
  offer_project_items(svc, data, "task", "/app/tasks");
  offer_project_items(svc, data, "page", "/app/pages");
  // GET /app/tasks/meta: the board's lists, answered whole.
  svc.route("GET", "/app/tasks/meta", [&svc, seed](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return error(401, "unauthorized");
    json github = nullptr;
    if (seed)
      github = {{"connected", true},
                {"repos", json::array({{{"full_name", "acme/web"}, {"private", true}}, {{"full_name", "acme/api"}, {"private", false}}})}};
    return reply(200, json{{"agents", json::array()},
                           {"members", json::array()},
                           {"tags", {"writing", "research"}},
                           {"team_role", "owner"},
                           {"github", github}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(backend, backend_routes);

}  // namespace nv::test
