// What a chat message can become: a task or a page made from a reply, and a KiteBin file
// attached to the composer. Tasks and pages join the shared store, so the board and the Pages
// screen list them.
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// A reply's first line, without Markdown marks, as the title of what is made from it.
std::string title_of(const std::string& content) {
  // With no newline, find gives npos and substr takes the whole reply. For "## Plan *A*\nmore" the
  // line is "## Plan *A*", the loop leaves " Plan A", and the trim below gives "Plan A".
  std::string line = content.substr(0, content.find('\n'));
  std::string out;
  for (char c : line)
    if (c != '#' && c != '*' && c != '_' && c != '`') out += c;
  while (!out.empty() && out.front() == ' ') out.erase(out.begin());
  if (out.size() > 80) out = out.substr(0, 80);
  return out.empty() ? "From chat" : out;
}

// Both message routes work on the text sent in the request body, so no stored message is looked up
// and an unknown one cannot fail.
void install(FakeService& svc, bool) {
  svc.route("POST", "/app/quick-chat/message/task", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              std::string content = text_of(body_of(req), "content");
              if (content.empty()) return reply(400, json{{"ok", false}, {"error", "The message is empty"}});
              // The post-increment uses the store's current number and leaves the next for the
              // following record, so two tasks made from the same reply still get different
              // numbers.
              json t = {{"id", task_code(static_cast<unsigned>(svc.store().next_record++))},
                        {"title", title_of(content)},
                        {"description", content},
                        {"status", "todo"},
                        {"priority", "none"},
                        {"position", 0},
                        {"tags", json::array()},
                        {"created_at", svc.store().now()},
                        {"updated_at", svc.store().now()}};
              // A new task goes to the end of its list, while a new page goes to the front of its
              // own.
              records(data, "tasks").push_back(t);
              return reply(200, json{{"ok", true}, {"task", {{"id", t["id"]}, {"title", t["title"]}}}});
            }));
  svc.route("POST", "/app/quick-chat/message/page", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              std::string content = text_of(body_of(req), "content");
              if (content.empty()) return reply(400, json{{"ok", false}, {"error", "The message is empty"}});
              std::string id = svc.store().fresh_id("page");
              // The id doubles as the slug, and the url in the reply ends with the same id, so all
              // three must stay in step.
              json p = {{"id", id},           {"title", title_of(content)},      {"slug", id},
                        {"content", content}, {"created_at", svc.store().now()}, {"updated_at", svc.store().now()}};
              // insert needs an iterator from the very array it changes, hence the second records
              // call. Inserting at the front puts the newest page first.
              records(data, "pages").insert(records(data, "pages").begin(), p);
              return reply(200, json{{"ok", true},
                                     {"page",
                                      {{"id", id},
                                       {"title", p["title"]},
                                       {"slug", id},
                                       {"url", "https://norvane.app/pages/" + id}}}});
            }));
  svc.route("POST", "/app/quick-chat/attach", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    std::string id = text_of(body_of(req), "fileId");
    // The lock is held until the reply is built, because f refers to an entry inside the shared
    // list.
    std::lock_guard lock(svc.store().mutex);
    for (const auto& f : svc.store().kitebin_files) {
      if (f.id != id) continue;
      // The extension is what follows the last dot: "notes.tar.gz" gives "gz". A name without a
      // dot needs the npos test below, since npos + 1 wraps to 0 and would return the whole name
      // as its extension.
      auto dot = f.filename.rfind('.');
      return reply(200, json{{"file",
                              {{"fileId", f.id},
                               {"url", svc.base_url() + "/desktop/kitebin/files/" + f.id + "/download"},
                               {"name", f.filename},
                               {"mimeType", f.mime_type},
                               {"size", f.size},
                               {"fileSizeFormatted", std::to_string(f.size) + " B"},
                               {"extension", dot == std::string::npos ? "" : f.filename.substr(dot + 1)}}}});
    }
    return error(404, "File not found");
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(chat_actions, install);

}  // namespace nv::test
