// The task board's service: tasks with their list query, metadata, tags, public links, comments,
// attachments, schedules and runs, and the built-in assistant's controls. Records live in the
// shared store ("tasks", "task_comments", "task_attachments"; projects from "projects").
#include <algorithm>
#include <set>

#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// The statuses a request may set. status_rank keeps its own list of them in board order, so a new
// status has to be added in both places.
const std::set<std::string> kStatuses{"later", "todo", "doing", "verify", "done"};
// The order matters: a priority's index is its rank, from 0 for "none" to 4 for "urgent".
const std::vector<std::string> kPriorities{"none", "low", "medium", "high", "urgent"};

// A task without a priority ranks as "none". A value outside the list gets 5, the list's size, and
// so ranks above "urgent".
int priority_rank(const json& t) {
  auto it = std::find(kPriorities.begin(), kPriorities.end(), t.value("priority", std::string("none")));
  return static_cast<int>(it - kPriorities.begin());
}
// Needs a list of its own because the set above iterates alphabetically, which would put "doing"
// first. A missing or unknown status ranks 5, after "done".
int status_rank(const json& t) {
  static const std::vector<std::string> order{"later", "todo", "doing", "verify", "done"};
  auto it = std::find(order.begin(), order.end(), t.value("status", std::string()));
  return static_cast<int>(it - order.begin());
}

// Gives an empty list when tags are missing or are not an array, so callers can loop without
// checking.
json tags_of(const json& t) { return t.contains("tags") && t["tags"].is_array() ? t["tags"] : json::array(); }
// An exact comparison in which case counts.
bool has_tag(const json& t, const std::string& tag) {
  for (const auto& x : tags_of(t))
    if (x == tag) return true;
  return false;
}

// A task as the service sends it: its project as a record, its counts, empty lists filled in.
json served(json& data, const json& t) {
  // Builds the reply on a copy, so the filled-in defaults and counts do not get into the store.
  // The project id is read from the stored task because it has just been erased from the copy;
  // when that project no longer exists, the reply has no "project" at all.
  json out = t;
  out.erase("project_id");
  if (const json* p = find(records(data, "projects"), t.value("project_id", std::string())))
    out["project"] = {{"id", (*p)["id"]}, {"name", (*p)["name"]}, {"color", p->value("color", json(nullptr))}};
  // Counted from the attachment records on each call, so there is no stored number to keep in step
  // when files are attached or removed.
  int attachments = 0;
  for (const auto& a : records(data, "task_attachments"))
    if (a.value("task_id", "") == t.value("id", "")) ++attachments;
  out["attachment_count"] = attachments;
  // Clients can rely on these lists and the two flags below being present even when the stored
  // task has none of them.
  for (const char* list : {"tags", "repositories", "associated_tasks", "associated_pages", "associated_runbooks"})
    if (!out.contains(list)) out[list] = json::array();
  if (!out.contains("pinned")) out["pinned"] = false;
  if (!out.contains("is_public")) out["is_public"] = false;
  return out;
}

// Says whether a task passes all the filters in the query; an empty or absent parameter filters
// nothing. The list route and the clear route both use it, so a filter added here also decides
// which tasks clearing deletes.
bool matches(const json& t, const RecordedRequest& req) {
  auto q = [&](const char* k) { return query(req, k); };
  if (!q("priority").empty() && t.value("priority", "") != q("priority")) return false;
  if (!q("status").empty() && t.value("status", "") != q("status")) return false;
  if (!q("assigneeAgentId").empty() && t.value("assignee_agent_id", "") != q("assigneeAgentId")) return false;
  if (!q("assigneeUserId").empty() && t.value("assignee_user_id", "") != q("assigneeUserId")) return false;
  // Tests whether the assignee keys exist, not what they hold. That is why apply_body erases them
  // instead of setting them to null: a null would still count as assigned.
  if (q("unassigned") == "1" &&
      (t.value("assignee_builtin", false) || t.contains("assignee_agent_id") || t.contains("assignee_user_id")))
    return false;
  if (!q("projectId").empty() && t.value("project_id", "") != q("projectId")) return false;
  if (!q("tags").empty()) {
    // The added comma ends the last tag, so the loop needs no extra step for it. "bug,launch,"
    // gives "bug" up to the comma at 3, then "launch" up to the one at 10, and the search from 11
    // finds nothing and stops.
    std::string list = q("tags") + ",";
    // "any" starts false and "every" true so that the first tag decides both. For a task tagged
    // only "bug" and the filter "bug,launch" they end as true and false: the task passes by
    // default and fails with tagMatch=all.
    bool all = q("tagMatch") == "all", any = false, every = true;
    for (size_t at = 0, comma; (comma = list.find(',', at)) != std::string::npos; at = comma + 1) {
      bool has = has_tag(t, list.substr(at, comma - at));
      any = any || has;
      every = every && has;
    }
    if (all ? !every : !any) return false;
  }
  // One hit in the id, the title or the description is enough.
  std::string text = q("q");
  if (!text.empty() && !contains_text(t.value("id", ""), text) && !contains_text(t.value("title", ""), text) &&
      !contains_text(t.value("description", ""), text))
    return false;
  return true;
}

// Sorts in place by one of the named keys. An unknown key falls through to the last line and sorts
// like the default, newest update first.
void sort_tasks(std::vector<json>& list, const std::string& sort) {
  auto key = sort.empty() ? std::string("updated_desc") : sort;
  auto less = [&](const json& a, const json& b) {
    // Pinned tasks lead their column whatever the order.
    if (a.value("pinned", false) != b.value("pinned", false)) return a.value("pinned", false);
    // Dates are compared as text, which gives time order as long as all stamps share one form,
    // such as "2026-12-21T09:00:00Z". A missing field counts as empty text and sorts before any
    // date.
    auto s = [](const json& t, const char* k) { return t.value(k, std::string()); };
    // New tasks start at position 0, so until they are reordered they tie.
    if (key == "manual") return a.value("position", 0.0) < b.value("position", 0.0);
    if (key == "updated_asc") return s(a, "updated_at") < s(b, "updated_at");
    if (key == "created_desc") return s(a, "created_at") > s(b, "created_at");
    if (key == "created_asc") return s(a, "created_at") < s(b, "created_at");
    if (key == "priority_desc") return priority_rank(a) > priority_rank(b);
    if (key == "priority_asc") return priority_rank(a) < priority_rank(b);
    if (key == "title_asc") return lower_ascii(s(a, "title")) < lower_ascii(s(b, "title"));
    if (key == "title_desc") return lower_ascii(s(a, "title")) > lower_ascii(s(b, "title"));
    if (key == "status_asc") return status_rank(a) < status_rank(b);
    if (key == "status_desc") return status_rank(a) > status_rank(b);
    if (key == "id_asc") return s(a, "id") < s(b, "id");
    if (key == "id_desc") return s(a, "id") > s(b, "id");
    return s(a, "updated_at") > s(b, "updated_at");
  };
  // A stable sort leaves ties in stored order, so the same query gives the same list each time.
  std::stable_sort(list.begin(), list.end(), less);
}

// The editor's body (camelCase keys) applied to the stored record; an error text when refused.
std::string apply_body(json& data, json& t, const json& b, const std::string& now) {
  // A key absent from the body leaves the stored field alone, so the same code serves creating and
  // editing. The title may be left out here but not emptied; the create route checks separately
  // that it is present.
  if (b.contains("title")) {
    if (!b["title"].is_string() || b["title"].get<std::string>().empty()) return "Title is required.";
    t["title"] = b["title"];
  }
  // Anything that is not text, null included, clears the description.
  if (b.contains("description")) t["description"] = b["description"].is_string() ? b["description"] : json("");
  if (b.contains("status")) {
    if (!b["status"].is_string() || !kStatuses.count(b["status"].get<std::string>())) return "Unknown status";
    t["status"] = b["status"];
  }
  if (b.contains("priority")) {
    // A value that is not a string becomes empty text, which is not in the list, so it is refused
    // like an unknown name.
    std::string p = b["priority"].is_string() ? b["priority"].get<std::string>() : "";
    if (std::find(kPriorities.begin(), kPriorities.end(), p) == kPriorities.end()) return "Unknown priority";
    t["priority"] = p;
  }
  // A value that is not a list is ignored rather than refused; an empty list clears the field.
  for (const char* list : {"tags", "repositories"})
    if (b.contains(list) && b[list].is_array()) t[list] = b[list];
  // Turns a list of ids from the body into link records under "field", with details looked up in
  // "collection". The new list replaces the old one, so [] removes all links.
  auto links = [&](const char* key, const char* field, const char* collection) {
    if (!b.contains(key) || !b[key].is_array()) return;
    json out = json::array();
    for (const auto& id : b[key]) {
      if (!id.is_string()) continue;
      // An id that is not found stays as a link with just its id; entries that are not strings are
      // dropped.
      json link = {{"id", id}};
      if (const json* r = find(records(data, collection), id.get<std::string>())) {
        // Falls back to "name" for records without a title. The text is copied when the task is
        // saved, so a later rename of the linked record does not show until the links are sent
        // again.
        link["title"] = r->value("title", r->value("name", ""));
        if (r->contains("status")) link["status"] = (*r)["status"];
      }
      out.push_back(link);
    }
    t[field] = out;
  };
  links("associatedTaskIds", "associated_tasks", "tasks");
  links("associatedPageIds", "associated_pages", "pages");
  links("associatedRunbookIds", "associated_runbooks", "runbooks");
  if (b.contains("projectId")) {
    // A non-empty id must name an existing project. Null or empty text takes the task out of its
    // project by erasing the key, which the filter and served read as none.
    if (b["projectId"].is_string() && !b["projectId"].get<std::string>().empty()) {
      if (!find(records(data, "projects"), b["projectId"].get<std::string>())) return "Unknown project";
      t["project_id"] = b["projectId"];
    } else {
      t.erase("project_id");
    }
  }
  if (b.contains("pinned") && b["pinned"].is_boolean()) t["pinned"] = b["pinned"];
  if (b.value("assignee", std::string()) == "builtin") {
    // A task has one kind of assignee at a time, so choosing the assistant erases the agent and
    // the user. The run state starts at "warming_up"; the stop and start-now routes move it on.
    t["assignee_builtin"] = true;
    t.erase("assignee_agent_id");
    t.erase("assignee_user_id");
    t["builtin_run_state"] = "warming_up";
  } else if (b.contains("assigneeAgentId") || b.contains("assigneeUserId")) {
    // Either key in the body takes the task away from the assistant, along with its run state.
    t.erase("assignee_builtin");
    t.erase("builtin_run_state");
    // Both fields are settled together: one that is absent or not text is erased. Sending just
    // assigneeAgentId therefore removes an earlier user, and sending both as null leaves the task
    // unassigned.
    for (auto [key, field] :
         {std::pair{"assigneeAgentId", "assignee_agent_id"}, {"assigneeUserId", "assignee_user_id"}}) {
      if (b.contains(key) && b[key].is_string()) t[field] = b[key];
      else t.erase(field);
    }
  }
  if (b.contains("builtin_model")) t["builtin_model"] = b["builtin_model"];
  // Reached when nothing was refused, so an accepted edit moves the task to the front of the
  // default order among tasks with the same pinned state.
  t["updated_at"] = now;
  // An empty text means the body was accepted.
  return {};
}

// Segments count from 0, so in "/app/tasks/{id}/comments" the id is segment 2. The result points
// into the stored list: edits through it are kept, but adding to that list may move the records
// and leave it dangling. It is null when no task has the id.
json* task_of(json& data, const RecordedRequest& req) { return find(records(data, "tasks"), segment(req, 2)); }

Reply task_reply(json& data, const json& t) { return reply(200, json{{"task", served(data, t)}}); }

void list_routes(FakeService& svc) {
  svc.route("GET", "/app/tasks", with_data(svc, [](json& data, const RecordedRequest& req) {
              // The matches are copied out, so sorting them leaves the stored order alone.
              std::vector<json> list;
              for (const auto& t : records(data, "tasks"))
                if (matches(t, req)) list.push_back(t);
              sort_tasks(list, query(req, "sort"));
              // The leading "0" lets text such as "abc" read as 0 instead of making stoul() throw;
              // "25" becomes "025", still 25. The limit is then cut to the number of matches,
              // which keeps the loop below in range.
              size_t limit = std::min<size_t>(list.size(), std::stoul("0" + query(req, "limit", "500")));
              json out = json::array();
              for (size_t i = 0; i < limit; ++i) out.push_back(served(data, list[i]));
              // "total" counts all the matches, not just the ones sent, so a client can tell that
              // the limit cut the list.
              return reply(200, json{{"tasks", out}, {"total", list.size()}});
            }));
  svc.route("GET", "/app/tasks/meta", with_data(svc, [](json& data, const RecordedRequest&) {
              // The set removes duplicates and sorts the tags by name.
              std::set<std::string> tags;
              for (const auto& t : records(data, "tasks"))
                for (const auto& tag : tags_of(t)) tags.insert(tag.get<std::string>());
              return reply(200, json{{"agents", records(data, "team_agents")},
                                     {"members", records(data, "members")},
                                     {"tags", tags},
                                     {"team_role", "owner"},
                                     {"github",
                                      {{"connected", true},
                                       {"repos", json::array({{{"full_name", "acme/web"}, {"private", true}},
                                                              {{"full_name", "acme/api"}, {"private", false}}})}}}});
            }));
  svc.route("POST", "/app/tasks", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              // The defaults are set first so that apply_body can overwrite them with what the
              // body holds. The number is taken before any check, so a refused request leaves a
              // gap in the ids.
              json t = {{"id", task_code(static_cast<unsigned>(svc.store().next_record++))},
                        {"status", "todo"},
                        {"priority", "none"},
                        {"position", 0},
                        {"created_at", svc.store().now()}};
              // apply_body accepts a body without a title because edits may omit it, so creation
              // has to ask for the key here.
              if (!b.contains("title")) return error(400, "Title is required.");
              // The record is still a local value at this point, so a refusal adds nothing to the
              // store.
              if (auto refused = apply_body(data, t, b, svc.store().now()); !refused.empty())
                return error(400, refused);
              records(data, "tasks").push_back(t);
              return task_reply(data, t);
            }));
  svc.route("POST", "/app/tasks/clear", with_data(svc, [](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              // Building a request from the body lets clearing use the same filter code as the
              // list. A body without any filter matches every task and so deletes them all.
              RecordedRequest filter;  // the body's keys, read like the list query
              // Text goes over as it is, and other values as their JSON text, which does not suit
              // the two keys handled next.
              for (const auto& [k, v] : b.items()) filter.query[k] = v.is_string() ? v.get<std::string>() : v.dump();
              // A true here would arrive as "true", but matches looks for "1".
              if (b.value("unassigned", false)) filter.query["unassigned"] = "1";
              // matches expects tags separated by commas, so ["bug", "launch"] becomes
              // "bug,launch" in place of the list's JSON text.
              if (b.contains("tags") && b["tags"].is_array()) {
                std::string tags;
                for (const auto& tag : b["tags"]) tags += (tags.empty() ? "" : ",") + tag.get<std::string>();
                filter.query["tags"] = tags;
              }
              // A reference into the store, so the assignment below replaces the real list; the
              // old size has to be read before that.
              json& tasks = records(data, "tasks");
              size_t before = tasks.size();
              json kept = json::array();
              for (const auto& t : tasks)
                if (!matches(t, filter)) kept.push_back(t);
              tasks = kept;
              return reply(200, json{{"deleted", before - tasks.size()}});
            }));
  svc.route("POST", "/app/tasks/suggest-tags", with_data(svc, [](json&, const RecordedRequest& req) {
              json b = body_of(req);
              // The space keeps the end of the title and the start of the description from forming
              // a word together. The text is put in lower case, so the words in the table must be
              // too.
              std::string text = lower_ascii(text_of(b, "title") + " " + text_of(b, "description"));
              json out = json::array();
              // The words are found anywhere in the text, so "rewrite" also suggests "writing".
              // Two words may lead to one tag, which is added once: "Write a draft on price" gives
              // "writing" and "pricing", in table order.
              for (auto [word, tag] : {std::pair{"launch", "launch"},
                                       {"write", "writing"},
                                       {"draft", "writing"},
                                       {"bug", "bug"},
                                       {"price", "pricing"},
                                       {"research", "research"}})
                if (text.find(word) != std::string::npos && std::find(out.begin(), out.end(), tag) == out.end())
                  out.push_back(tag);
              if (out.empty()) out.push_back("follow-up");
              return reply(200, json{{"suggestions", out}});
            }));
  svc.route("POST", "/app/tasks/improve-description", with_data(svc, [](json&, const RecordedRequest& req) {
              json b = body_of(req);
              std::string d = text_of(b, "description");
              // Wraps the description, or the title when there is none, in a fixed frame. The
              // stored task is not changed; the text is just returned.
              return reply(200, json{{"improved", "**Goal:** " + (d.empty() ? text_of(b, "title") : d) +
                                                      "\n\n**Done when:** the result is reviewed."}});
            }));
  // Starts nothing and stores nothing: the reply is built from the title in the body.
  svc.route("POST", "/app/tasks/test-run", with_data(svc, [](json&, const RecordedRequest& req) {
              return reply(200, json{{"reply", "A test run of **" + text_of(body_of(req), "title") +
                                                   "** would start with a short plan."}});
            }));
}

void tag_and_share_routes(FakeService& svc) {
  svc.route("GET", "/app/tasks/tags", with_data(svc, [](json& data, const RecordedRequest&) {
              // The map keeps the tags sorted by name, so the reply has a steady order.
              std::map<std::string, int> counts;
              for (const auto& t : records(data, "tasks"))
                for (const auto& tag : tags_of(t)) ++counts[tag.get<std::string>()];
              json out = json::array();
              for (const auto& [tag, n] : counts) out.push_back({{"tag", tag}, {"count", n}});
              return reply(200, json{{"tags", out}});
            }));
  // Renames or removes a tag on all tasks: with text in "to" the new name takes the old one's
  // place, with null the tag is dropped. The old name has to match exactly, and a task that had no
  // tag list ends up with an empty one.
  auto retag = [](json& data, const std::string& from, const json& to) {
    for (auto& t : records(data, "tasks")) {
      json kept = json::array();
      for (const auto& tag : tags_of(t)) {
        if (tag != from) kept.push_back(tag);
        else if (to.is_string() && std::find(kept.begin(), kept.end(), to) == kept.end()) kept.push_back(to);
      }
      t["tags"] = kept;
    }
  };
  svc.route("PUT", "/app/tasks/tags/*", with_data(svc, [retag](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              if (text_of(b, "to").empty()) return error(400, "A new name is required");
              // New names are stored in lower case, whatever the client typed. The tag to change
              // is segment 3, after "app", "tasks" and "tags".
              retag(data, segment(req, 3), lower_ascii(text_of(b, "to")));
              return ok();
            }));
  svc.route("DELETE", "/app/tasks/tags/*", with_data(svc, [retag](json& data, const RecordedRequest& req) {
              // The null selects removal in retag.
              retag(data, segment(req, 3), nullptr);
              return ok();
            }));
  svc.route("GET", "/app/tasks/shares", with_data(svc, [](json& data, const RecordedRequest&) {
              json out = json::array();
              for (const auto& t : records(data, "tasks"))
                if (t.value("is_public", false))
                  out.push_back({{"id", t["id"]},
                                 {"title", t["title"]},
                                 {"status", t["status"]},
                                 {"show_comments", t.value("share_show_comments", false)},
                                 {"show_assignee", t.value("share_show_assignee", false)},
                                 {"share_url", "https://norvane.app/t/" + t.value("share_token", "")}});
              return reply(200, json{{"shares", out}});
            }));
  svc.route("POST", "/app/tasks/share/disable-all", with_data(svc, [](json& data, const RecordedRequest&) {
              // Clears the flag alone. The tokens stay, so a task shared again gets the link it
              // had before.
              for (auto& t : records(data, "tasks")) t["is_public"] = false;
              return ok();
            }));
  svc.route("POST", "/app/tasks/*/share", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              json b = body_of(req);
              (*t)["is_public"] = true;
              // The token is made once from the task's id and then kept, so sharing again to
              // change the options does not alter the link. The options themselves are set on each
              // call, and one left out of the body becomes false.
              if (!t->contains("share_token"))
                (*t)["share_token"] = "share-" + lower_ascii((*t)["id"].get<std::string>());
              (*t)["share_show_comments"] = b.value("show_comments", false);
              (*t)["share_show_assignee"] = b.value("show_assignee", false);
              return task_reply(data, *t);
            }));
  svc.route("DELETE", "/app/tasks/*/share", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              (*t)["is_public"] = false;
              return task_reply(data, *t);
            }));
}

void task_routes(FakeService& svc) {
  svc.route("GET", "/app/tasks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              return t ? task_reply(data, *t) : error(404, "Task not found");
            }));
  svc.route("PUT", "/app/tasks/*", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              if (auto refused = apply_body(data, *t, body_of(req), svc.store().now()); !refused.empty())
                return error(400, refused);
              return task_reply(data, *t);
            }));
  svc.route("DELETE", "/app/tasks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              // The runbooks are searched before anything is erased, because a task used by a step
              // must not disappear from under it. The 409 names the runbooks so that the client
              // can show where the task is used.
              std::string id = segment(req, 2);
              json in = json::array();
              for (const auto& rb : records(data, "runbooks"))
                for (const auto& step : rb.value("steps", json::array()))
                  if (step.value("task_id", "") == id) in.push_back({{"id", rb["id"]}, {"name", rb["name"]}});
              if (!in.empty())
                return reply(409, json{{"error", "This task is part of a runbook"},
                                       {"code", "in_runbook"},
                                       {"runbooks", in}});
              // erase tells whether the id was there, which makes a separate lookup unnecessary.
              return erase(records(data, "tasks"), id) ? ok() : error(404, "Task not found");
            }));
  svc.route("POST", "/app/tasks/*/duplicate", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              // A full copy is needed before the push_back below, which may move the stored tasks
              // and leave t dangling; the reply is made from the copy for the same reason.
              // Comments and attachments are kept by task id, so the new task starts without any.
              json copy = *t;
              copy["id"] = task_code(static_cast<unsigned>(svc.store().next_record++));
              copy["title"] = t->value("title", "") + " (copy)";
              copy["created_at"] = copy["updated_at"] = svc.store().now();
              // The new task is not public even when its source is.
              copy.erase("is_public");
              records(data, "tasks").push_back(copy);
              return task_reply(data, copy);
            }));
  svc.route("POST", "/app/tasks/*/move", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              std::string status = text_of(body_of(req), "status");
              // A missing status arrives here as empty text and is refused with the unknown ones.
              if (!kStatuses.count(status)) return error(400, "Unknown status");
              (*t)["status"] = status;
              (*t)["updated_at"] = svc.store().now();
              return task_reply(data, *t);
            }));
  svc.route("POST", "/app/tasks/*/reorder", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              json b = body_of(req);
              if (!t) return error(404, "Task not found");
              // Indexing the local body creates a missing key as null, which is not a number, so
              // leaving out the position gives the same 400 as sending text.
              if (!b["position"].is_number()) return error(400, "position must be a number");
              (*t)["position"] = b["position"];
              // updated_at is left alone, so dragging a task in the manual order does not change
              // its place when sorted by update.
              return task_reply(data, *t);
            }));
}

// The built-in assistant's controls and the activity of its runs.
void assistant_routes(FakeService& svc) {
  // Sets the state without asking what it was, so stopping a task twice gives the same result.
  svc.route("POST", "/app/tasks/*/stop", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              (*t)["builtin_run_state"] = "stopped";
              return task_reply(data, *t);
            }));
  // The run ends at once: one request takes the task to "done" for the assistant and "verify" on
  // the board, so a test has nothing to wait for.
  svc.route("POST", "/app/tasks/*/start-now", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              (*t)["builtin_run_state"] = "done";
              (*t)["status"] = "verify";
              return task_reply(data, *t);
            }));
  svc.route("GET", "/app/tasks/*/activity", with_data(svc, [](json& data, const RecordedRequest& req) {
              if (!task_of(data, req)) return error(404, "Task not found");
              // The same three steps for every existing task, whatever its run state; only an
              // unknown id gives a different answer.
              return reply(200, json{{"activity", json::array({{{"t", "p"}, {"x", "Reading the task"}},
                                                               {{"t", "t"}, {"x", "search_pages"}},
                                                               {{"t", "r"}, {"x", "The plan page has the numbers."}}})},
                                     {"running", false},
                                     {"model", "anthropic/claude-sonnet-4"},
                                     {"cost_micros", 18000}});
            }));
}

void comment_and_attachment_routes(FakeService& svc) {
  svc.route("GET", "/app/tasks/*/comments", with_data(svc, [](json& data, const RecordedRequest& req) {
              if (!task_of(data, req)) return error(404, "Task not found");
              json out = json::array();
              // Comments of all tasks share one list, so each request picks out its own by task
              // id, in the order they were added.
              for (const auto& c : records(data, "task_comments"))
                if (c.value("task_id", "") == segment(req, 2)) out.push_back(c);
              return reply(200, json{{"comments", out}});
            }));
  svc.route("POST", "/app/tasks/*/comments", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              if (!task_of(data, req)) return error(404, "Task not found");
              std::string body = text_of(body_of(req), "body");
              if (body.empty()) return error(400, "A comment needs text");
              json c = {{"id", svc.store().fresh_id("comment")},
                        {"task_id", segment(req, 2)},
                        {"body", body},
                        {"author_user_id", "user-1"},
                        {"created_at", svc.store().now()}};
              records(data, "task_comments").push_back(c);
              return reply(200, json{{"comment", c}});
            }));
  // Does not look up the task, so an unknown id gives an empty list where the comments route gives
  // 404.
  svc.route("GET", "/app/tasks/*/attachments", with_data(svc, [](json& data, const RecordedRequest& req) {
              json out = json::array();
              for (const auto& a : records(data, "task_attachments"))
                if (a.value("task_id", "") == segment(req, 2)) out.push_back(a);
              return reply(200, json{{"attachments", out}});
            }));
  // Attaching a KiteBin file; the file's name and size come from the upload store.
  svc.route("POST", "/app/tasks/*/attachments", [&svc](const RecordedRequest& req) {
    // This route needs two stores under two different locks, so it checks authorisation and locks
    // by hand instead of using with_data.
    if (!svc.store().authorised(req)) return unauthorised();
    std::string file_id = text_of(body_of(req), "fileId");
    // Stays null until the file is found, which is how the test after the block recognises an
    // unknown file id.
    json attachment;
    {
      // The block releases the upload lock before the data lock is taken, so the two are not held
      // together and no order between them has to be kept. What is needed of the file is copied
      // out first.
      std::lock_guard lock(svc.store().mutex);
      for (const auto& f : svc.store().kitebin_files)
        if (f.id == file_id)
          attachment = {{"filename", f.filename},
                        {"mime_type", f.mime_type},
                        {"file_size_formatted", std::to_string(f.size) + " B"}};
    }
    if (attachment.is_null()) return error(404, "File not found");
    std::lock_guard lock(svc.store().data_mutex);
    json& data = svc.store().data;
    if (!task_of(data, req)) return error(404, "Task not found");
    // Attaching the same file to a task again returns the existing record and adds none. Both ids
    // have to match, so one file can still be attached to several tasks.
    for (const auto& a : records(data, "task_attachments"))
      if (a.value("task_id", "") == segment(req, 2) && a.value("kitebin_entry_id", "") == file_id)
        return reply(200, json{{"already_attached", true}, {"attachment", a}});
    // Adds the record's own fields to the file details copied above.
    attachment.update({{"id", svc.store().fresh_id("task-att")},
                       {"task_id", segment(req, 2)},
                       {"available", true},
                       {"kitebin_entry_id", file_id}});
    records(data, "task_attachments").push_back(attachment);
    return reply(200, json{{"already_attached", false}, {"attachment", attachment}});
  });
  svc.route("DELETE", "/app/tasks/*/attachments/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              // In "/app/tasks/{id}/attachments/{attachment}" the attachment is segment 4. It is
              // found by its own id alone; the task id in the path is not compared.
              return erase(records(data, "task_attachments"), segment(req, 4)) ? ok()
                                                                               : error(404, "Attachment not found");
            }));
}

void schedule_routes(FakeService& svc) {
  svc.route("GET", "/app/tasks/*/schedule", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              // A task without a schedule is a normal answer, sent as null, and not a 404.
              return reply(200, json{{"schedule", t->value("schedule", json(nullptr))}});
            }));
  svc.route("PUT", "/app/tasks/*/schedule", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              json b = body_of(req);
              std::string kind = text_of(b, "kind");
              if (kind.empty()) return error(400, "kind is required");
              // The schedule is built from scratch, so a PUT replaces the old one: fields left out
              // of the body are not carried over, and "enabled" goes back to true.
              json s = {{"kind", kind},
                        {"enabled", b.value("enabled", true)},
                        {"timezone", b.value("timezone", "America/Chicago")}};
              // Copies the optional fields from the body's names to the stored ones, and just
              // those that were sent, so a daily schedule has no "days_of_week" unless the client
              // gave it.
              for (auto [key, field] : {std::pair{"atHour", "at_hour"},
                                        {"atMinute", "at_minute"},
                                        {"dayOfMonth", "day_of_month"},
                                        {"daysOfWeek", "days_of_week"},
                                        {"runAt", "run_at"},
                                        {"onCompleteStatus", "on_complete_status"}})
                if (b.contains(key)) s[field] = b[key];
              // Turns the kind into a label by raising its first letter: "daily" becomes "Daily".
              // kind[0] exists because an empty kind was refused above.
              s["summary"] =
                  kind == "once" ? "Once" : std::string(1, static_cast<char>(std::toupper(kind[0]))) + kind.substr(1);
              (*t)["schedule"] = s;
              return reply(200, json{{"schedule", s}});
            }));
  svc.route("DELETE", "/app/tasks/*/schedule", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              // Erasing the key, rather than setting it to null, also empties the list of runs,
              // which tests whether the key is there.
              t->erase("schedule");
              return ok();
            }));
  // Pause and resume differ in one flag, so a loop registers both.
  for (auto [action, enabled] : {std::pair{"pause", false}, {"resume", true}}) {
    svc.route("POST", std::string("/app/tasks/*/schedule/") + action,
              with_data(svc, [enabled = enabled](json& data, const RecordedRequest& req) {
                json* t = task_of(data, req);
                // A missing task and a task without a schedule get the same 404, and nothing is
                // created for either.
                if (!t || !t->contains("schedule") || !(*t)["schedule"].is_object()) return error(404, "No schedule");
                (*t)["schedule"]["enabled"] = enabled;
                return ok();
              }));
  }
  svc.route("GET", "/app/tasks/*/runs", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* t = task_of(data, req);
              if (!t) return error(404, "Task not found");
              json runs = json::array();
              // A task with a schedule shows two fixed runs, newest first, one that succeeded and
              // one that failed, so a client meets both the summary and the error form. Without a
              // schedule the list is empty.
              if (t->contains("schedule"))
                runs = json::array({{{"id", "task-run-2"},
                                     {"status", "succeeded"},
                                     {"created_at", svc.store().sample_time("2026-12-21T09:00:00Z")},
                                     {"executor", "agent"},
                                     {"result_summary", "Answered 12 messages."}},
                                    {{"id", "task-run-1"},
                                     {"status", "failed"},
                                     {"created_at", svc.store().sample_time("2026-12-20T09:00:00Z")},
                                     {"executor", "agent"},
                                     {"error", "The inbox was not reachable."}}});
              return reply(200, json{{"runs", runs}});
            }));
  // Confirms that the task exists and records nothing, so the list of runs is the same afterwards.
  svc.route("POST", "/app/tasks/*/runs/run-now", with_data(svc, [](json& data, const RecordedRequest& req) {
              return task_of(data, req) ? ok() : error(404, "Task not found");
            }));
}

void install(FakeService& svc, bool) {
  offer_to_projects(svc.store(), "task", "tasks", served);
  list_routes(svc);
  tag_and_share_routes(svc);
  task_routes(svc);
  assistant_routes(svc);
  comment_and_attachment_routes(svc);
  schedule_routes(svc);
}

}  // namespace

FAKE_SERVICE_ROUTES(tasks, install);

}  // namespace nv::test
