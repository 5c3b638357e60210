// Comments on tasks: each task's list, and adding one (kept as sent, so a test can check what the
// page makes of a comment's Markdown).
#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "fake_service.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using nlohmann::json;

struct Comments {
  std::mutex mutex;
  std::map<std::string, json> by_task;  // task id -> list of comments, oldest first
};

Reply answer(int status, const json& body) { return Reply::json(status, body.dump()); }

// The task id of /app/tasks/{id}/comments.
std::string task_of(const RecordedRequest& req) {
  const std::string prefix = "/app/tasks/";
  std::string rest = req.path.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

void comment_routes(FakeService& svc, bool) {
  auto d = std::make_shared<Comments>();
  svc.route("GET", "/app/tasks/*/comments", [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    std::lock_guard lock(d->mutex);
    auto it = d->by_task.find(task_of(req));
    return answer(200, json{{"comments", it == d->by_task.end() ? json::array() : it->second}});
  });
  svc.route("POST", "/app/tasks/*/comments", [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    json b = json::parse(req.body, nullptr, false);
    if (!b.is_object() || !b.contains("body") || !b["body"].is_string()) return answer(400, json{{"error", "body is required"}});
    std::lock_guard lock(d->mutex);
    auto& list = d->by_task[task_of(req)];
    if (!list.is_array()) list = json::array();
    json c = {{"id", "comment-" + std::to_string(list.size() + 1)},
              {"body", b["body"]},
              {"author_user_id", "user-1"},
              {"created_at", "2026-12-21T12:00:00Z"}};
    list.push_back(c);
    return answer(200, json{{"comment", c}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(comments, comment_routes);

}  // namespace nv::test
