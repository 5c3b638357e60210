// Runbooks: the list, one runbook's steps, runs that advance as they are polled, triggers, the
// template catalogue and the chat wizard's commit. Records live in the shared store ("runbooks",
// each with its "steps" and "triggers"; "runbook_runs"); step titles come from "tasks".
#include <algorithm>

#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// Points into the stored record, so writes through it last, and is null when the id is unknown. Do
// not keep it across adding or erasing runbooks, which can move the records.
json* runbook_of(json& data, const RecordedRequest& req) { return find(records(data, "runbooks"), segment(req, 2)); }

// Returns pointers into the stored runs so that callers can change them, newest first. They must
// not be used after a run is added. created_at is compared as text, which follows time as long as
// the stamps share one sortable format; a run without one sorts last.
std::vector<json*> runs_of(json& data, const std::string& id) {
  std::vector<json*> out;
  for (auto& r : records(data, "runbook_runs"))
    if (r.value("runbook_id", "") == id) out.push_back(&r);
  std::sort(out.begin(), out.end(),
            [](const json* a, const json* b) { return a->value("created_at", "") > b->value("created_at", ""); });
  return out;
}

// Lists leave the steps out; the single-run route sends them beside the row instead. The stored
// run is untouched because the erase works on a copy.
json run_row(const json& r) {
  json row = r;
  row.erase("steps");
  return row;
}

json trigger_summary(json& data, const json& rb) {
  json t = rb.value("triggers", json::object());
  json s = t.value("schedule", json(nullptr));
  // A null or missing schedule is not configured, whereas a paused one is configured but not
  // enabled. A paused schedule with the summary "Daily at 9:00 AM" reads "Daily at 9:00 AM ·
  // Paused".
  bool configured = s.is_object();
  bool enabled = configured && s.value("enabled", false);
  std::string text = configured ? s.value("summary", std::string("Scheduled")) + (enabled ? "" : " · Paused") : "";
  // The link is kept on the mailbox, not on the runbook, so the addresses are gathered by
  // searching the mailboxes for this id.
  json addresses = json::array();
  for (const auto& box : records(data, "mailboxes"))
    if (box.value("runbook_id", "") == rb.value("id", "")) addresses.push_back(box["email_address"]);
  return {{"schedule", configured ? json(text) : json(nullptr)},
          {"schedule_configured", configured},
          {"schedule_enabled", enabled},
          {"webhook", t.value("webhook", json::object()).value("enabled", false)},
          {"inbox_addresses", addresses},
          {"postback", !t.value("postback_url", std::string()).empty()}};
}

// The outward form of a runbook, made on a copy. Stored triggers are replaced by their summary, so
// the webhook's secret and address are not repeated here; the triggers route gives them in full.
json served(json& data, const json& rb) {
  json out = rb;
  out.erase("steps");
  out.erase("project_id");
  out["triggers"] = trigger_summary(data, rb);
  // Read from rb, since out has already lost its steps.
  out["step_count"] = rb.value("steps", json::array()).size();
  auto runs = runs_of(data, rb.value("id", ""));
  out["run_count"] = runs.size();
  // runs_of sorts newest first, so the front one is the last run; with no runs the field is null.
  out["last_run_at"] = runs.empty() ? json(nullptr) : (*runs.front())["created_at"];
  // The stored project_id is turned into the project's current name and colour at each read. When
  // it matches no project, the "project" key is left out altogether.
  if (const json* p = find(records(data, "projects"), rb.value("project_id", std::string())))
    out["project"] = {{"id", (*p)["id"]}, {"name", (*p)["name"]}, {"color", p->value("color", json(nullptr))}};
  return out;
}

json steps_of(json& data, const json& rb) {
  json out = json::array();
  for (const auto& s : rb.value("steps", json::array())) {
    json step = s;
    const json* t = find(records(data, "tasks"), s.value("task_id", ""));
    step["title"] = t ? (*t)["title"] : json(s.value("task_id", ""));
    step["status"] = t ? (*t)["status"] : json("todo");
    out.push_back(step);
  }
  return out;
}

json detail(json& data, const json& rb) {
  json runs = json::array();
  int succeeded = 0;
  for (const json* r : runs_of(data, rb.value("id", ""))) {
    runs.push_back(run_row(*r));
    if (r->value("status", "") == "succeeded") ++succeeded;
  }
  json stats = {{"total", runs.size()}};
  // Multiplying before dividing keeps the whole-number percentage: 2 of 3 gives 200 / 3 = 66,
  // where 2 / 3 first would give 0. Running and stopped runs count in the total. With no runs the
  // rate is left out, which also avoids dividing by zero.
  if (!runs.empty()) stats["success_rate"] = 100 * succeeded / static_cast<int>(runs.size());
  return {{"runbook", served(data, rb)}, {"steps", steps_of(data, rb)}, {"runs", runs}, {"stats", stats}};
}

// Each step edit answers with the full list, so the client can redraw it without a second request.
Reply steps_reply(json& data, const json& rb) { return reply(200, json{{"steps", steps_of(data, rb)}}); }

// Shared by create, edit and the wizard. It maps the request's field names to the stored ones, as
// successCondition to success_condition, and ignores values that are not strings, so a null leaves
// the old text in place.
void apply_form(json& data, json& rb, const json& b, const std::string& now) {
  for (auto [key, field] : {std::pair{"name", "name"},
                            {"description", "description"},
                            {"successCondition", "success_condition"},
                            {"color", "color"}})
    if (b.contains(key) && b[key].is_string()) rb[field] = b[key];
  // Three cases: an absent projectId keeps the current project, a known id sets it, and null or an
  // unknown id removes it.
  if (b.contains("projectId")) {
    if (b["projectId"].is_string() && find(records(data, "projects"), b["projectId"].get<std::string>()))
      rb["project_id"] = b["projectId"];
    else rb.erase("project_id");
  }
  rb["updated_at"] = now;
}

void runbook_routes(FakeService& svc) {
  svc.route("GET", "/app/runbooks", with_data(svc, [](json& data, const RecordedRequest&) {
              json out = json::array();
              for (const auto& rb : records(data, "runbooks")) out.push_back(served(data, rb));
              return reply(200, json{{"runbooks", out}, {"runbookTemplates", true}, {"runbookWizard", true}});
            }));
  svc.route("POST", "/app/runbooks", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              if (text_of(b, "name").empty()) return error(400, "A name is required");
              // The public id is made from the last four characters, so an id ending in 0012 gives
              // RB-0012. The id must have at least four, or substr throws.
              std::string id = svc.store().fresh_id("runbook");
              json rb = {{"id", id},
                         {"public_id", "RB-" + id.substr(id.size() - 4)},
                         {"steps", json::array()},
                         {"triggers",
                          {{"schedule", nullptr},
                           {"webhook",
                            {{"enabled", false},
                             {"auth", "secret"},
                             {"secret", "whsec_" + id},
                             {"url", "https://norvane.app/hooks/runbooks/" + id}}},
                           {"postback_url", ""}}},
                         {"created_at", svc.store().now()}};
              // Sets the name checked above and the other form fields. It has to run before the
              // push, because push_back stores a copy of rb.
              apply_form(data, rb, b, svc.store().now());
              records(data, "runbooks").push_back(rb);
              return reply(200, json{{"runbook", served(data, rb)}});
            }));
  svc.route("GET", "/app/runbooks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              return rb ? reply(200, detail(data, *rb)) : error(404, "Runbook not found");
            }));
  svc.route("PUT", "/app/runbooks/*", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              apply_form(data, *rb, body_of(req), svc.store().now());
              return reply(200, detail(data, *rb));
            }));
  svc.route("DELETE", "/app/runbooks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              // Removes only the runbook record; its runs stay in "runbook_runs" and its tasks in
              // "tasks".
              return erase(records(data, "runbooks"), segment(req, 2)) ? ok() : error(404, "Runbook not found");
            }));
}

void step_routes(FakeService& svc) {
  svc.route("POST", "/app/runbooks/*/tasks", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              // The task must exist already, as a step is just a link to one. Each step gets an id
              // of its own, so the same task can appear in a runbook more than once.
              std::string task = text_of(body_of(req), "taskId");
              if (!find(records(data, "tasks"), task)) return error(404, "Task not found");
              (*rb)["steps"].push_back({{"id", svc.store().fresh_id("step")},
                                        {"task_id", task},
                                        {"builtin_model", ""},
                                        {"must_complete", false}});
              return steps_reply(data, *rb);
            }));
  svc.route("PUT", "/app/runbooks/*/tasks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              // Here the path names the step's id, unlike the DELETE route below. An unknown
              // runbook leaves step null as well, so both cases share one 404.
              json* step = rb ? find((*rb)["steps"], segment(req, 4)) : nullptr;
              if (!step) return error(404, "Step not found");
              json b = body_of(req);
              // Only the settings present in the body change, and they are stored as sent.
              if (b.contains("builtinModel")) (*step)["builtin_model"] = b["builtinModel"];
              if (b.contains("mustComplete")) (*step)["must_complete"] = b["mustComplete"];
              return steps_reply(data, *rb);
            }));
  // Removing names the task, not the step.
  svc.route("DELETE", "/app/runbooks/*/tasks/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              // Rebuilds the list without the task's steps, so a task used twice loses both. A
              // task the runbook does not use leaves the list as it was and still answers with it.
              json kept = json::array();
              for (const auto& s : (*rb)["steps"])
                if (s.value("task_id", "") != segment(req, 4)) kept.push_back(s);
              (*rb)["steps"] = kept;
              return steps_reply(data, *rb);
            }));
  svc.route("POST", "/app/runbooks/*/reorder", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              // The ids in "order" are step ids. Ones that are unknown or not strings are passed
              // over, which leaves sorted short.
              json order = body_of(req).value("order", json::array()), sorted = json::array();
              for (const auto& id : order)
                if (const json* s = id.is_string() ? find((*rb)["steps"], id.get<std::string>()) : nullptr)
                  sorted.push_back(*s);
              // For steps s1 and s2, the order [s2, x] yields one entry against two and is refused
              // before the stored steps are replaced.
              if (sorted.size() != (*rb)["steps"].size()) return error(400, "order must name every step once");
              (*rb)["steps"] = sorted;
              return steps_reply(data, *rb);
            }));
}

// A run advances one step each time it is read, so a followed run finishes after a few polls.
void run_routes(FakeService& svc) {
  svc.route("POST", "/app/runbooks/*/play", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              // One run at a time for each runbook: a second play answers 409 with the id of the
              // run in progress, so the client can follow that one.
              for (const json* r : runs_of(data, (*rb)["id"]))
                if (r->value("status", "") == "running")
                  return reply(409, json{{"error", "Already running"}, {"runId", (*r)["id"]}});
              std::string id = svc.store().fresh_id("run");
              json steps = json::array();
              // Copies the steps as they are now, titles included, so later edits to the runbook
              // or its tasks do not alter this run. Putting the run's id in front keeps step ids
              // distinct between runs of the same runbook.
              for (const auto& s : steps_of(data, *rb))
                steps.push_back({{"id", id + "-" + s.value("id", "")},
                                 {"task_id", s["task_id"]},
                                 {"title", s["title"]},
                                 {"status", "pending"}});
              // The run starts with all its steps pending; nothing moves until the single-run
              // route is read.
              records(data, "runbook_runs")
                  .push_back({{"id", id},
                              {"runbook_id", (*rb)["id"]},
                              {"public_id", "RUN-" + id.substr(id.size() - 4)},
                              {"status", "running"},
                              {"trigger_source", "manual"},
                              {"current_step_index", 0},
                              {"total_steps", steps.size()},
                              {"created_at", svc.store().now()},
                              {"steps", steps}});
              return reply(200, json{{"runId", id}});
            }));
  svc.route("POST", "/app/runbooks/*/stop", with_data(svc, [](json& data, const RecordedRequest& req) {
              // Answers ok even when nothing is running or the runbook is unknown. A stopped run
              // keeps its steps as they stand, and reading it no longer advances it.
              for (json* r : runs_of(data, segment(req, 2)))
                if (r->value("status", "") == "running") (*r)["status"] = "stopped";
              return ok();
            }));
  svc.route("GET", "/app/runbooks/*/runs", with_data(svc, [](json& data, const RecordedRequest& req) {
              auto runs = runs_of(data, segment(req, 2));
              // The leading "0" lets an empty value parse as 0 instead of making stoul throw, and
              // text such as "abc" becomes 0 too. stoul reads base 10 by default, so "020" is 20
              // and not an octal number.
              size_t offset = std::stoul("0" + query(req, "offset")),
                     limit = std::stoul("0" + query(req, "limit", "10"));
              json out = json::array();
              for (size_t i = offset; i < runs.size() && i < offset + limit; ++i) out.push_back(run_row(*runs[i]));
              return reply(200, json{{"runs", out}});
            }));
  svc.route("GET", "/app/runbooks/*/runs/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* r = find(records(data, "runbook_runs"), segment(req, 4));
              // The run must also belong to the runbook in the path; another runbook's run answers
              // 404.
              if (!r || r->value("runbook_id", "") != segment(req, 2)) return error(404, "Run not found");
              // Only this route moves a run on; listing the runs does not. Once the run has
              // succeeded or stopped, reading it changes nothing.
              if (r->value("status", "") == "running") {
                // With three steps, the first read finishes step 0 and starts step 1, the second
                // finishes 1 and starts 2, and the third finishes 2 and marks the run succeeded,
                // with the index held at 2.
                int at = r->value("current_step_index", 0);
                json& steps = (*r)["steps"];
                // Guards a run that has no steps: nothing is indexed, and the check below marks it
                // succeeded on its first read.
                if (at < static_cast<int>(steps.size())) {
                  steps[at]["status"] = "succeeded";
                  steps[at]["result_summary"] = "Done: **" + steps[at].value("title", std::string("the step")) + "**.";
                  steps[at]["cost_micros"] = 9000;
                }
                if (++at >= static_cast<int>(steps.size())) (*r)["status"] = "succeeded";
                else steps[at]["status"] = "running";
                (*r)["current_step_index"] = std::min(at, static_cast<int>(steps.size()) - 1);
              }
              // Sent after the advance, so the reply already shows the step just finished.
              return reply(200, json{{"run", run_row(*r)}, {"steps", r->value("steps", json::array())}});
            }));
}

void trigger_routes(FakeService& svc) {
  // Gives the stored triggers whole, including the webhook's fields, where the runbook routes give
  // only the summary.
  svc.route("GET", "/app/runbooks/*/triggers", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              return rb ? reply(200, json{{"triggers", (*rb)["triggers"]}}) : error(404, "Runbook not found");
            }));
  svc.route("PUT", "/app/runbooks/*/triggers", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              json b = body_of(req);
              json& t = (*rb)["triggers"];
              // A reference into the stored triggers, so assigning to s replaces the schedule in
              // the record.
              json& s = t["schedule"];
              // scheduleKind marks a save of the whole dialog, in which fields left out fall back
              // to defaults. Without it, the request can only pause or resume an existing
              // schedule.
              if (b.contains("scheduleKind")) {
                // The whole dialog: the schedule as chosen, or none when it is switched off.
                if (!b.value("scheduleEnabled", false)) {
                  // Switching off in the dialog discards the schedule, unlike the pause below,
                  // which keeps it for resuming.
                  s = nullptr;
                } else {
                  std::string kind = text_of(b, "scheduleKind");
                  int hour = b.value("atHour", 9), minute = b.value("atMinute", 0);
                  char at[32];
                  // Turns the 24-hour value into a 12-hour one: 0 gives 12 AM, 9 with minute 5
                  // gives "9:05 AM", 12 gives 12 PM and 13 gives 1 PM. The % 12 == 0 test is what
                  // makes midnight and noon read 12 rather than 0.
                  std::snprintf(at, sizeof at, "%d:%02d %s", hour % 12 == 0 ? 12 : hour % 12, minute,
                                hour < 12 ? "AM" : "PM");
                  // Any kind other than "hourly" or "weekly" gets the "Daily at" wording, and an
                  // hourly summary leaves the time out. next_run_at starts from a fixed sample
                  // time and is not worked out from the chosen hour or days.
                  s = {{"enabled", true},
                       {"kind", kind},
                       {"at_hour", hour},
                       {"at_minute", minute},
                       {"timezone", b.value("timezone", "America/Chicago")},
                       {"days_of_week", b.value("daysOfWeek", json::array())},
                       {"summary", kind == "hourly"
                                       ? "Hourly"
                                       : (kind == "weekly" ? "Weekly at " : "Daily at ") + std::string(at)},
                       {"next_run_at", svc.store().sample_time("2026-12-22T15:00:00Z")}};
                }
                // Only enabled and auth are written, so the webhook's secret and address survive a
                // save of the dialog.
                t["webhook"]["enabled"] = b.value("webhookEnabled", false);
                t["webhook"]["auth"] = b.value("webhookAuth", "secret");
                t["postback_url"] = b.value("postbackUrl", "");
              } else if (b.contains("scheduleEnabled") && s.is_object()) {
                // Keeps the kind, time and summary, and trigger_summary adds the paused wording.
                // When there is no schedule, this branch is passed over and the reply is still ok.
                s["enabled"] = b["scheduleEnabled"];
              }
              return ok();
            }));
  // Replaces the stored secret at once and sends the triggers back whole, so the client can show
  // the new value.
  svc.route("POST", "/app/runbooks/*/triggers/regenerate-secret",
            with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* rb = runbook_of(data, req);
              if (!rb) return error(404, "Runbook not found");
              (*rb)["triggers"]["webhook"]["secret"] = svc.store().fresh_id("whsec");
              return reply(200, json{{"triggers", (*rb)["triggers"]}});
            }));
}

void template_routes(FakeService& svc) {
  // The catalogue is built for each request and reads nothing from the shared records, so its data
  // parameter is unnamed. Logo addresses take the service's base URL at that moment.
  svc.route("GET", "/app/runbook-templates", with_data(svc, [&svc](json&, const RecordedRequest&) {
              auto app = [&svc](const char* slug, const char* name) {
                return json{{"slug", slug},
                            {"name", name},
                            {"missing", false},
                            {"logo", svc.base_url() + "/brand-assets/apps/" + slug + ".svg"}};
              };
              // Templates sit inside their category, and each lists the apps it needs as full
              // entries with name and logo, so the client needs no second lookup.
              json sales = {{"name", "Sales"},
                            {"description", "Keep the pipeline moving."},
                            {"templates",
                             json::array(
                                 {{{"id", "tpl-pipeline"},
                                   {"name", "Monday pipeline review"},
                                   {"summary", "Every Monday, list stale deals and draft follow-ups."},
                                   {"required_apps", json::array({app("gmail", "Gmail")})},
                                   {"starter_prompt",
                                    "Every Monday at 9, review deals untouched for a week and draft follow-ups."},
                                   {"customization_notes", "Name the pipeline stages you use."}}})}};
              json ops = {{"name", "Operations"},
                          {"description", "Routines that keep work flowing."},
                          {"templates",
                           json::array(
                               {{{"id", "tpl-triage"},
                                 {"name", "Support triage"},
                                 {"summary", "Label new support mail and answer the easy ones."},
                                 {"required_apps", json::array({app("gmail", "Gmail"), app("github", "GitHub")})},
                                 {"starter_prompt",
                                  "When mail reaches the support inbox, label it and answer what you can."},
                                 {"customization_notes", "List the labels to use."}}})}};
              return reply(200, json{{"categories", json::array({sales, ops})}});
            }));
  // Creates a runbook from the wizard's answers through the same apply_form as the plain create
  // route, but without requiring a name. The webhook starts with only its enabled flag; the secret
  // is added when it is regenerated.
  svc.route("POST", "/app/runbooks/wizard/commit", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              std::string id = svc.store().fresh_id("runbook");
              json rb = {{"id", id},
                         {"public_id", "RB-" + id.substr(id.size() - 4)},
                         {"steps", json::array()},
                         {"triggers", {{"schedule", nullptr}, {"webhook", {{"enabled", false}}}, {"postback_url", ""}}},
                         {"created_at", svc.store().now()}};
              apply_form(data, rb, b, svc.store().now());
              records(data, "runbooks").push_back(rb);
              // The scheduled flag reflects whether the request's schedule text was non-empty; it
              // is not read from the stored triggers. The runbook is sent as name and ids alone,
              // not in the fuller form that served builds.
              return reply(200, json{{"scheduled", !text_of(b, "schedule").empty()},
                                     {"runbook",
                                      {{"name", rb.value("name", "")}, {"public_id", rb["public_id"]}, {"id", id}}}});
            }));
}

// The second parameter is unnamed because these routes add no sample records of their own; they
// work on what the shared store holds.
void install(FakeService& svc, bool) {
  runbook_routes(svc);
  step_routes(svc);
  run_routes(svc);
  trigger_routes(svc);
  template_routes(svc);
}

}  // namespace

FAKE_SERVICE_ROUTES(runbooks, install);

}  // namespace nv::test
