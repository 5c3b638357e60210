#pragma once
// What every route module needs: JSON replies, request bodies and path segments, a handler run
// signed in over the shared records, and finding records by id.
#include <sodium.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <string>

#include "base/ascii.hpp"
#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test::kit {

using json = nlohmann::json;

inline Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }
inline Reply ok() { return reply(200, json{{"ok", true}}); }
inline Reply error(int status, const std::string& text) { return reply(status, json{{"error", text}}); }
inline Reply unauthorised() { return error(401, "unauthorized"); }

// The request's JSON object body; anything else reads as an empty object.
inline json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_object() ? b : json::object();
}

// Path segment `i`, counting from the first after the leading "/" ("/app/tasks/t-1": 2 is "t-1").
inline std::string segment(const RecordedRequest& req, size_t i) {
  size_t start = 1;
  for (size_t n = 0; n < i; ++n) {
    start = req.path.find('/', start);
    if (start == std::string::npos) return {};
    ++start;
  }
  return req.path.substr(start, req.path.find('/', start) - start);
}

inline std::string query(const RecordedRequest& req, const std::string& key, const std::string& fallback = {}) {
  auto it = req.query.find(key);
  return it == req.query.end() ? fallback : it->second;
}

inline std::string text_of(const json& j, const char* key) {
  return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
}

// The shared collection `name` (created empty when missing).
inline json& records(json& data, const std::string& name) {
  json& list = data[name];
  if (!list.is_array()) list = json::array();
  return list;
}

inline json* find(json& list, const std::string& id) {
  for (auto& r : list)
    if (r.is_object() && r.value("id", std::string()) == id) return &r;
  return nullptr;
}

inline bool erase(json& list, const std::string& id) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->is_object() && it->value("id", std::string()) == id) {
      list.erase(it);
      return true;
    }
  return false;
}

// The shared records under their lock, with "projects" a fresh copy of the projects' own (which
// their routes keep), so a record's `project_id` is looked up there.
inline std::unique_lock<std::mutex> open_data(FakeService::Store& s) {
  std::unique_lock lock(s.data_mutex);
  std::lock_guard projects(s.library_mutex);
  s.data["projects"] = s.projects;
  return lock;
}

// A handler over the shared records: refused without a valid token, run under the data lock.
template <class Fn>
RouteHandler with_data(FakeService& svc, Fn fn) {
  return [&svc, fn](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    auto lock = open_data(svc.store());
    return fn(svc.store().data, req);
  };
}

// Lets the projects' routes list, move and delete the records of one collection, as `served`
// sends them.
template <class Served>
void offer_to_projects(FakeService::Store& s, const std::string& type, const std::string& collection, Served served) {
  FakeService::Store::ProjectItems items;
  items.list = [&s, collection, served] {
    auto lock = open_data(s);
    json out = json::array();
    for (const auto& r : records(s.data, collection)) out.push_back(served(s.data, r));
    return out;
  };
  items.assign = [&s, collection](const std::string& id, const json& project) {
    auto lock = open_data(s);
    json* r = find(records(s.data, collection), id);
    if (r && project.is_object()) (*r)["project_id"] = project.value("id", "");
    else if (r) r->erase("project_id");
    return r != nullptr;
  };
  items.remove = [&s, collection](const std::string& id) {
    auto lock = open_data(s);
    return erase(records(s.data, collection), id);
  };
  s.project_items[type] = std::move(items);
}

// A route file's id counter, kept with the service's state under `name`.
struct Counter {
  std::mutex mutex;
  int next = 0;
  int take() {
    std::lock_guard lock(mutex);
    return next++;
  }
};
inline std::shared_ptr<Counter> kept_counter(FakeService::Store& s, const std::string& name, int first) {
  auto c = std::make_shared<Counter>();
  c->next = first;
  s.keep(
      name,
      [c] {
        std::lock_guard lock(c->mutex);
        return json(c->next);
      },
      [c](const json& in) {
        std::lock_guard lock(c->mutex);
        c->next = in;
      });
  return c;
}

// Bytes as JSON can carry them, for the kept state: base64.
inline std::string to_base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.find('\0'));
  return out;
}
inline std::string from_base64(const std::string& text) {
  std::string out(text.size(), '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw std::runtime_error("not base64");
  out.resize(len);
  return out;
}

// A task code (the form of task ids): two groups of four of the 30 characters 2-9 and A-Z
// without I, L, O and U; a different code for every `n`.
inline std::string task_code(unsigned n) {
  static const char* alphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
  std::string code(8, '2');
  n = n * 2654435761u;  // spread neighbouring numbers over the whole code
  for (int i = 7; i >= 0; --i, n /= 30) code[i] = alphabet[n % 30];
  return code.substr(0, 4) + "-" + code.substr(4);
}

inline bool contains_text(const std::string& hay, const std::string& needle) {
  return needle.empty() || lower_ascii(hay).find(lower_ascii(needle)) != std::string::npos;
}

}  // namespace nv::test::kit
