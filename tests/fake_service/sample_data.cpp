// The sample account the fake service starts with (`seed`): enough records that every list,
// filter and pager of the page shows something. One collection per key, each record as the
// service keeps it; the route modules shape their replies from these. Add a collection or a
// record here and the routes serve it.
#include "sample_data.hpp"

namespace nv::test {

namespace {

// Tasks: their ids are task codes; `project_id` names one of the sample projects of the projects'
// routes (p1, p2, p3); statuses are the board's five columns.
constexpr const char* kTasks = R"json([
  {"id": "7K3M-P2QX", "title": "Draft the launch post", "status": "todo", "priority": "high", "position": 1000,
   "description": "Announce the release. Mention @[Page: Launch plan] and keep it under 400 words.",
   "tags": ["writing", "launch"], "project_id": "p1", "assignee_agent_id": "agent-ada",
   "attachment_count": 1, "created_at": "2026-12-14T09:00:00Z", "updated_at": "2026-12-21T08:30:00Z"},
  {"id": "9HNF-4TRW", "title": "Collect beta feedback", "status": "doing", "priority": "medium", "position": 1000,
   "description": "Summarise the answers of the beta testers.", "tags": ["feedback"], "project_id": "p1",
   "assignee_user_id": "user-1", "created_at": "2026-12-12T10:00:00Z", "updated_at": "2026-12-20T17:00:00Z"},
  {"id": "3VXB-8KPD", "title": "Compare vector stores", "status": "done", "priority": "low", "position": 1000,
   "description": "Latency and cost of three stores.", "tags": ["research"], "project_id": "p2",
   "assignee_agent_id": "agent-ada", "created_at": "2026-12-01T09:00:00Z", "updated_at": "2026-12-10T12:00:00Z"},
  {"id": "B4QT-2MZN", "title": "Review the pricing page", "status": "verify", "priority": "high", "position": 1000,
   "pinned": true, "description": "Check the numbers against the plan.", "tags": ["pricing", "launch"],
   "project_id": "p1", "assignee_builtin": true, "builtin_run_state": "done",
   "is_public": true, "share_token": "share-b4qt-2mzn", "share_show_comments": true,
   "created_at": "2026-12-15T09:00:00Z", "updated_at": "2026-12-21T07:00:00Z"},
  {"id": "C6RJ-5WYA", "title": "Plan the Q1 roadmap", "status": "later", "priority": "medium", "position": 1000,
   "description": "", "tags": ["planning"], "project_id": "p3",
   "created_at": "2026-12-02T09:00:00Z", "updated_at": "2026-12-05T09:00:00Z"},
  {"id": "D8SK-7GHE", "title": "Renew the domain", "status": "todo", "priority": "low", "position": 2000,
   "description": "Before the end of the month.", "tags": ["ops"], "project_id": "p3",
   "assignee_user_id": "user-2", "created_at": "2026-12-03T09:00:00Z", "updated_at": "2026-12-18T09:00:00Z"},
  {"id": "E2TP-9NCV", "title": "Write onboarding e-mails", "status": "todo", "priority": "medium", "position": 3000,
   "description": "Three e-mails for the first week.", "tags": ["writing"],
   "created_at": "2026-12-09T09:00:00Z", "updated_at": "2026-12-19T15:00:00Z"},
  {"id": "F5WM-3BQR", "title": "Triage the support inbox", "status": "doing", "priority": "urgent", "position": 2000,
   "description": "Label and answer what can be answered.", "tags": ["support"], "assignee_agent_id": "agent-ada",
   "schedule": {"kind": "daily", "enabled": true, "timezone": "America/Chicago", "at_hour": 9, "at_minute": 0,
                "summary": "Every day at 9:00 AM"},
   "created_at": "2026-11-28T09:00:00Z", "updated_at": "2026-12-21T09:05:00Z"},
  {"id": "G7XZ-6DKT", "title": "Summarise competitor news", "status": "later", "priority": "none", "position": 2000,
   "description": "", "tags": ["research"], "created_at": "2026-12-04T09:00:00Z", "updated_at": "2026-12-06T09:00:00Z"},
  {"id": "H9YA-4EJP", "title": "Update the team handbook", "status": "done", "priority": "low", "position": 2000,
   "description": "", "tags": [], "project_id": "p3", "assignee_user_id": "user-1",
   "created_at": "2026-11-20T09:00:00Z", "updated_at": "2026-12-08T09:00:00Z"},
  {"id": "J3ZB-8FRM", "title": "Fix the sign-up form bug", "status": "verify", "priority": "urgent", "position": 2000,
   "description": "The e-mail field refuses plus signs.", "tags": ["bug"], "repositories": ["norvane/web"],
   "assignee_agent_id": "agent-bruno", "created_at": "2026-12-17T09:00:00Z", "updated_at": "2026-12-20T11:00:00Z"},
  {"id": "K4AC-2GSN", "title": "Prepare the investor update", "status": "todo", "priority": "high", "position": 4000,
   "description": "Numbers, launch status, hiring.", "tags": ["planning"], "project_id": "p1",
   "associated_tasks": [{"id": "7K3M-P2QX"}], "created_at": "2026-12-16T09:00:00Z",
   "updated_at": "2026-12-20T09:00:00Z"}
])json";

// Comments point to their task by task_id: two belong to 7K3M-P2QX and one to B4QT-2MZN. Each
// record names its author through exactly one of three keys, author_agent_id, author_user_id or
// author_builtin, so the sample holds one comment of each kind. The built-in author's record also
// carries the model, the run id and has_activity. The mention in the first comment matches the
// title of page-2 word for word, so renaming that page means changing the text here too. The
// bodies hold Markdown and a dash outside ASCII, so this source must stay UTF-8 or parsing throws.
constexpr const char* kTaskComments = R"json([
  {"id": "comment-1", "task_id": "7K3M-P2QX", "body": "First draft is in @[Page: Launch plan].",
   "author_agent_id": "agent-ada", "created_at": "2026-12-20T10:00:00Z"},
  {"id": "comment-2", "task_id": "7K3M-P2QX", "body": "Looks good — **shorten** the intro.",
   "author_user_id": "user-1", "created_at": "2026-12-20T12:00:00Z"},
  {"id": "comment-3", "task_id": "B4QT-2MZN", "body": "Checked every plan; the yearly price was off by one month.",
   "author_builtin": true, "model": "anthropic/claude-sonnet-4", "has_activity": true, "run_id": "task-run-1",
   "created_at": "2026-12-21T07:00:00Z"}
])json";

// The single attachment belongs to 7K3M-P2QX, whose task record states attachment_count 1. The two
// are separate literals and sample_records does not derive one from the other, so adding an
// attachment here means raising that task's count by hand. The size is stored as finished text,
// not as a number of bytes. The entry id kb_3 points to something outside the collections built
// below.
constexpr const char* kTaskAttachments = R"json([
  {"id": "task-att-1", "task_id": "7K3M-P2QX", "filename": "outline.txt", "mime_type": "text/plain",
   "file_size_formatted": "64 B", "available": true, "kitebin_entry_id": "kb_3"}
])json";

// Pages: the memory page is the system page; one page is global, one shared.
constexpr const char* kPages = R"json([
  {"id": "page-1", "slug": "memory", "title": "Memory", "system_name": "memory", "deletable": false,
   "content": "# Memory\n\n- Prefers short answers.\n- Works in Central Time.\n",
   "created_at": "2026-11-01T09:00:00Z", "updated_at": "2026-12-21T06:00:00Z"},
  {"id": "page-2", "slug": "launch-plan", "title": "Launch plan", "project_id": "p1",
   "content": "# Launch plan\n\n1. Draft\n2. Review\n3. Ship\n",
   "created_at": "2026-12-01T09:00:00Z", "updated_at": "2026-12-20T16:00:00Z"},
  {"id": "page-3", "slug": "brand-voice", "title": "Brand voice", "is_global": true,
   "content": "# Brand voice\n\nPlain words, short sentences, no hype.\n\n|Say|Not|\n|---|---|\n|use|utilise|\n",
   "created_at": "2026-11-10T09:00:00Z", "updated_at": "2026-12-02T09:00:00Z"},
  {"id": "page-4", "slug": "onboarding-checklist", "title": "Onboarding checklist", "is_public": true,
   "share_url": "https://norvane.app/p/onboarding-checklist",
   "content": "# Onboarding checklist\n\n- [ ] Accounts\n- [ ] Laptop\n- [ ] First task\n",
   "created_at": "2026-11-15T09:00:00Z", "updated_at": "2026-12-12T09:00:00Z"},
  {"id": "page-5", "slug": "vector-store-notes", "title": "Vector store notes", "project_id": "p2",
   "content": "# Vector store notes\n\n| store | p95 |\n|---|---|\n| A | 12 ms |\n| B | 30 ms |\n",
   "created_at": "2026-12-03T09:00:00Z", "updated_at": "2026-12-09T09:00:00Z"},
  {"id": "page-6", "slug": "meeting-notes", "title": "Meeting notes", "content": "# Meeting notes\n\nNothing yet.\n",
   "created_at": "2026-12-18T09:00:00Z", "updated_at": "2026-12-18T09:30:00Z"},
  {"id": "page-7", "slug": "pricing-ideas", "title": "Pricing ideas", "project_id": "p1",
   "content": "# Pricing ideas\n\nA yearly plan with two months free.\n",
   "created_at": "2026-12-05T09:00:00Z", "updated_at": "2026-12-15T09:00:00Z"}
])json";

// Runbooks with their steps (tasks above); runs are in "runbook_runs".
constexpr const char* kRunbooks = R"json([
  {"id": "runbook-1", "public_id": "RB-WEEK", "name": "Weekly review", "color": "#f59e0b",
   "description": "Every Monday: triage, then the investor numbers.", "success_condition": "",
   "project_id": "p1",
   "steps": [{"id": "step-1", "task_id": "F5WM-3BQR", "builtin_model": "", "must_complete": true},
             {"id": "step-2", "task_id": "K4AC-2GSN", "builtin_model": "", "must_complete": false}],
   "triggers": {"schedule": {"enabled": true, "kind": "weekly", "days_of_week": [1], "at_hour": 9, "at_minute": 0,
                             "timezone": "America/Chicago", "summary": "Mondays at 9:00 AM",
                             "next_run_at": "2026-12-28T15:00:00Z"},
                "webhook": {"enabled": true, "url": "https://norvane.app/hooks/runbooks/RB-WEEK", "auth": "secret",
                            "secret": "whsec_sample"},
                "postback_url": ""},
   "created_at": "2026-11-20T09:00:00Z", "updated_at": "2026-12-21T09:00:00Z"},
  {"id": "runbook-2", "public_id": "RB-LNCH", "name": "Launch day", "color": "#3b82f6",
   "description": "Post, announce, watch the sign-ups.", "success_condition": "The post is live.",
   "steps": [{"id": "step-3", "task_id": "7K3M-P2QX", "builtin_model": "", "must_complete": true}],
   "triggers": {"schedule": null, "webhook": {"enabled": false, "url": "https://norvane.app/hooks/runbooks/RB-LNCH",
                                                "auth": "secret", "secret": "whsec_launch"}, "postback_url": ""},
   "created_at": "2026-12-10T09:00:00Z", "updated_at": "2026-12-19T09:00:00Z"}
])json";

// Run history, newest first, all of it for runbook-1; runbook-2 has no runs, which gives the empty
// case. The three runs are a week apart, on Mondays at 15:00 UTC, which is 9:00 AM in Chicago in
// December and so fits the schedule of runbook-1. Each has a different trigger_source. In run-3
// the step costs add up to the total: 30000 + 12000 = 42000; keep that sum when changing a step,
// since nothing here computes it. The failed run-2 lists just the step that failed and repeats its
// error at the top. Step titles are copies of the task titles, not lookups.
constexpr const char* kRunbookRuns = R"json([
  {"id": "run-3", "runbook_id": "runbook-1", "public_id": "RUN-0003", "status": "succeeded", "trigger_source": "schedule",
   "cost_micros": 42000, "created_at": "2026-12-21T15:00:00Z",
   "steps": [{"id": "run-3-1", "task_id": "F5WM-3BQR", "title": "Triage the support inbox", "status": "succeeded",
              "result_summary": "Answered **12** messages, labelled 30.", "cost_micros": 30000},
             {"id": "run-3-2", "task_id": "K4AC-2GSN", "title": "Prepare the investor update", "status": "succeeded",
              "result_summary": "Draft ready.", "cost_micros": 12000}]},
  {"id": "run-2", "runbook_id": "runbook-1", "public_id": "RUN-0002", "status": "failed", "trigger_source": "manual",
   "created_at": "2026-12-14T15:00:00Z", "error": "The support inbox was not reachable.",
   "steps": [{"id": "run-2-1", "task_id": "F5WM-3BQR", "title": "Triage the support inbox", "status": "failed",
              "error": "The support inbox was not reachable."}]},
  {"id": "run-1", "runbook_id": "runbook-1", "public_id": "RUN-0001", "status": "succeeded", "trigger_source": "webhook",
   "created_at": "2026-12-07T15:00:00Z",
   "steps": [{"id": "run-1-1", "task_id": "F5WM-3BQR", "title": "Triage the support inbox", "status": "succeeded",
              "result_summary": "Nothing urgent."}]}
])json";

// Listed newest first, and the feed route returns items in stored order, so a new record belongs
// at its place by created_at. The flags cover three states: tide-1 and tide-2 are unread in the
// inbox, tide-3 is read in the inbox, and tide-4 is read and archived. With this data the default
// list returns three items and an unseen count of 2, and the archive returns tide-4 with the same
// count. No record has a "seen" field; the route reads that as false until a POST to
// /app/tidelist/seen sets it. The keys inside "data" depend on the item's type.
constexpr const char* kTidelist = R"json([
  {"id": "tide-1", "type": "task_run", "title": "Ada finished “Compare vector stores”",
   "preview": "Store **A** is fastest at p95.", "read": false, "archived": false,
   "created_at": "2026-12-21T11:00:00Z", "data": {"task_code": "3VXB-8KPD"}},
  {"id": "tide-2", "type": "runbook_run", "title": "Weekly review succeeded", "preview": "2 of 2 steps done.",
   "read": false, "archived": false, "created_at": "2026-12-21T09:10:00Z", "data": {"runbook_id": "runbook-1"}},
  {"id": "tide-3", "type": "chat_turn", "title": "Norvane answered in “Plan the launch”", "preview": "Two things left.",
   "read": true, "archived": false, "created_at": "2026-12-20T09:00:00Z", "data": {"conversation_id": "conv-1"}},
  {"id": "tide-4", "type": "system", "title": "Welcome to Norvane", "preview": "Your workspace is ready.",
   "read": true, "archived": true, "created_at": "2026-11-01T09:00:00Z", "data": {}}
])json";

// The team as the task board knows it (the agents screen keeps its own, fuller records).
constexpr const char* kMembers = R"json([
  {"id": "user-1", "first_name": "Sam", "last_name": "Rivera", "email": "user@example.com"},
  {"id": "user-2", "first_name": "Jo", "last_name": "Park", "email": "jo@example.com"}
])json";
// These ids are what assignee_agent_id in the tasks and author_agent_id in the comments refer to:
// Ada has three tasks and one comment, Bruno has one task. Changing an id here leaves those
// references pointing at nobody, and sample_records does not check them. Agents have one
// display_name, where the members above have a first and a last name.
constexpr const char* kTeamAgents = R"json([
  {"id": "agent-ada", "display_name": "Ada"},
  {"id": "agent-bruno", "display_name": "Bruno"}
])json";

// MCP servers with the header values and tools the service keeps (the list shows neither).
constexpr const char* kMcpServers = R"json([
  {"id": "mcp-1", "name": "Docs search", "url": "https://mcp.example.com/sse", "enabled": true, "lastStatus": "ok",
   "toolCount": 1, "transport": "sse", "headers": {"Authorization": "Bearer sample-token"},
   "toolsCachedAt": "2026-12-20T09:00:00Z",
   "tools": [{"name": "search_docs", "description": "Search the product documentation.",
              "inputSchema": {"type": "object", "properties": {"query": {"type": "string", "description": "What to look for"},
                                                               "limit": {"type": "integer"}},
                              "required": ["query"]}}]},
  {"id": "mcp-2", "name": "Team wiki", "url": "https://wiki.example.com/mcp", "enabled": false, "lastStatus": "error",
   "lastError": "Sign-in expired", "toolCount": null, "transport": "streamable_http", "headers": {},
   "authType": "oauth", "oauthStatus": "needs_reauth"}
])json";

// Unlike the other collections this is one object, not an array of records, so code that loops
// over it would meet the values of "numbers", "pending" and "settings" instead of records with an
// id. The phone numbers are an array inside it, holding one verified number in E.164 form, a plus
// sign followed by digits. "pending" starts as an empty object.
constexpr const char* kPhone = R"json({
  "numbers": [{"id": "phone-1", "phone_e164": "+15550100123", "verified": true}],
  "pending": {},
  "settings": {"groupsEnabled": true, "groupsVerifiedOnly": false, "groupTriggerPhrase": "",
               "imessageCardsEnabled": true, "groupToolsDefault": false}
})json";

// Agent e-mail inboxes; one starts the weekly review.
constexpr const char* kMailboxes = R"json([
  {"id": "mailbox-1", "email_address": "support@agents.norvane.app", "message_count": 42, "api_key": "nvmb_support_sample_key",
   "filter_mode": "all", "filter_count": 0, "runbook_id": "runbook-1", "created_at": "2026-11-15T09:00:00Z"},
  {"id": "mailbox-2", "email_address": "hello@agents.norvane.app", "message_count": 7, "api_key": "nvmb_hello_sample_key",
   "filter_mode": "all", "filter_count": 0, "created_at": "2026-12-01T09:00:00Z"}
])json";

}  // namespace

// Parses the texts above into one JSON object with a key per collection. Each call parses again
// and returns a value of its own, so changes made to a returned store, such as archiving or
// deleting items, never reach the constants, and another call gives the starting data again.
// Records refer to each other by plain id strings that are not checked here: a mistyped task_id
// still parses and simply matches no task.
nlohmann::json sample_records() {
  // Made an object from the start, so the result is an object and not null even if the table below
  // had no rows that fill it.
  nlohmann::json data = nlohmann::json::object();
  // The keys are the names the routes look up, for example records(data, "tidelist"), so renaming
  // one here means renaming it in the routes that use it. A new constant above has no effect until
  // it gets a row in this table. The order of the rows does not matter, because no collection is
  // built from another and each has its own key. The pairs hold pointers to the constants, not
  // copies of the text.
  const std::pair<const char*, const char*> collections[] = {
      {"tasks", kTasks},
      {"task_comments", kTaskComments},
      {"task_attachments", kTaskAttachments},
      {"pages", kPages},
      {"runbooks", kRunbooks},
      {"runbook_runs", kRunbookRuns},
      {"tidelist", kTidelist},
      {"members", kMembers},
      {"team_agents", kTeamAgents},
      {"mcp_servers", kMcpServers},
      {"phone", kPhone},
      {"mailboxes", kMailboxes},
  };
  // The parser is strict: a trailing comma or a comment inside one of the texts throws
  // parse_error, which is not caught here, so one bad record stops the whole store from being
  // built. The raw strings keep \n as two characters, and it is this parse that turns them into
  // line breaks in the page contents. Indexing by name creates the key; a name listed twice would
  // keep just the later text.
  for (const auto& [name, text] : collections) data[name] = nlohmann::json::parse(text);
  return data;
}

}  // namespace nv::test
