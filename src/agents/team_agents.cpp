/*
 * Lists, maintains, destroys and repurposes team agents, and requests and polls managed bots.
 * Every command that calls the service takes the session token first and checks any id it puts in
 * the path before sending. Replies are handled in three ways: the agent list is read strictly into
 * typed records, maintenance looks at the status alone on success, and the remaining commands pass
 * the JSON body on with its keys sorted. Refusals become error texts through change_failure or
 * managed_bot_refusal.
 */
#include "agents/team_agents.hpp"

#include "agents/service.hpp"

namespace nv::agents {

Result<DesktopAgent> read_desktop_agent(const Value& v) {
  RecordReader r(v, "DesktopAgent",
                 {"id", "display_name", "bot_username", "status", "setup_step", "agent_id", "agent_nickname",
                  "role_slugs", "functionality_descriptor"},
                 kAgentRecords);
  DesktopAgent a;
  a.id = r.required_string("id");
  a.display_name = r.optional_string("display_name");
  a.bot_username = r.optional_string("bot_username");
  a.status = r.optional_string("status");
  a.setup_step = r.optional_string("setup_step");
  a.agent_id = r.optional_string("agent_id");
  a.agent_nickname = r.optional_string("agent_nickname");
  a.role_slugs = r.optional_strings("role_slugs");
  a.functionality_descriptor = r.optional_string("functionality_descriptor");
  TRY(r.status());
  return a;
}

Result<DesktopAgentsResponse> read_desktop_agents_response(const Value& v) {
  RecordReader r(v, "DesktopAgentsResponse", {"ok", "agents"}, kAgentRecords);
  DesktopAgentsResponse out;
  out.ok = r.required_bool("ok");
  const Value* list = r.optional_value("agents");
  // The record is checked before `list` is followed. An absent or null "agents" is no error and
  // adds no agents to the answer.
  TRY(r.status());
  if (list) {
    auto agents = read_record_array<DesktopAgent>(*list, "agent", read_desktop_agent);
    // The inner error gets the outer record and field in front, so the text leads from the reply
    // down to the agent that failed.
    if (!agents) return Err("DesktopAgentsResponse field `agents`: " + agents.error());
    out.agents = std::move(*agents);
  }
  return out;
}

Result<std::vector<DesktopAgent>> list_team_agents(Context& ctx) {
  auto token = TRY(require_session(ctx));
  auto reply = TRY(call_service(ctx, token, "GET", "/desktop/agents"));
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  // parse_body is not used because it parses with parse_json; its check for a broken-off body is
  // repeated here, with the same wording, ahead of the stricter parser.
  if (reply.body_error) return Err("Parse error: error reading the reply body: " + *reply.body_error);
  // A key given twice in a record makes the reply unreadable, rather than the last one winning.
  auto body = parse_strict(reply.body);
  if (!body) return Err("Parse error: " + body.error());
  auto parsed = read_desktop_agents_response(*body);
  if (!parsed) return Err("Parse error: " + parsed.error());
  return std::move(parsed->agents);
}

Result<void> maintain_agent(Context& ctx, Maintenance what, const std::string& agent_id) {
  struct Kind {
    const char* suffix;
    const char* fallback;
  };
  // Indexed by the numeric value of Maintenance, so the rows must stay in the order of its
  // enumerators. A new enumerator needs its row here, or the lookup below reads past the end.
  static constexpr Kind kinds[] = {{"/reset", "Failed to reset agent"},
                                   {"/repair", "Failed to repair agent"},
                                   {"/instance/reboot", "Failed to reboot instance"}};
  const Kind& kind = kinds[static_cast<int>(what)];
  auto token = TRY(require_session(ctx));
  auto id = TRY(path_segment("agentId", agent_id));
  // Sends an empty JSON object, not a request without a body.
  auto reply = TRY(call_service(ctx, token, "POST", "/app/team/agents/" + id + kind.suffix, Json::object()));
  if (reply.success()) return {};
  return change_failure(reply, kind.fallback);
}

namespace {
// Destroy and repurpose read the body whatever the status and answer it on success.
Result<Value> change_answering_body(Context& ctx, const std::string& agent_id, const std::string& suffix,
                                    const Json& body, std::string_view fallback) {
  auto token = TRY(require_session(ctx));
  auto id = TRY(path_segment("agentId", agent_id));
  auto reply = TRY(call_service(ctx, token, "POST", "/app/team/agents/" + id + suffix, body));
  // Read before the status is checked because both outcomes use it: a refusal looks for its
  // "error" text, a success answers it. An unreadable body is null here, so it does not turn a
  // successful change into a failure.
  Value answer = body_or_null(reply);
  if (!reply.success()) return change_failure(answer, fallback);
  return sorted_keys(answer);
}
}  // namespace

Result<Value> destroy_agent(Context& ctx, const std::string& agent_id, std::optional<bool> destroy_immediately) {
  // Absent means true; the agent is destroyed without delay unless the caller passes false
  // explicitly.
  Json body = {{"destroyImmediately", destroy_immediately.value_or(true)}};
  return change_answering_body(ctx, agent_id, "/destroy", body, "Failed to destroy agent");
}

// Unset fields are left out instead of being sent as null, so a request with just the name "Ada"
// gives {"agentName": "Ada"}. A field set to an empty string or list is still sent.
Json repurpose_body(const RepurposeRequest& r) {
  Json body = Json::object();
  if (r.name) body["agentName"] = *r.name;
  if (r.functionality_descriptor) body["functionalityDescriptor"] = *r.functionality_descriptor;
  if (r.reset_identity) body["resetIdentity"] = *r.reset_identity;
  if (r.role_slugs) body["roleSlugs"] = *r.role_slugs;
  return body;
}

Result<Value> repurpose_agent(Context& ctx, const std::string& agent_id, const RepurposeRequest& r) {
  return change_answering_body(ctx, agent_id, "/repurpose", repurpose_body(r), "Failed to repurpose agent");
}

void set_agent_unread(Context& ctx, uint32_t count) { ctx.state.agent_unread.set(count); }

// The one name fills both "agentName" and "suggestedName". An unset confirmation goes out as
// false, so agreeing to a higher quantity takes an explicit true from the caller.
Json managed_bot_body(const ManagedBotRequest& r) {
  Json body = {
      {"agentName", r.name},
      {"confirmQuantityIncrease", r.confirm_quantity_increase.value_or(false)},
      {"roleSlugs", r.role_slugs},
      {"suggestedName", r.name},
      {"suggestedUsername", r.suggested_username},
  };
  if (r.functionality_descriptor) body["functionalityDescriptor"] = *r.functionality_descriptor;
  return body;
}

namespace {
// Only a JSON true counts; the string "true" or the number 1 does not.
bool is_true(const Value& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

int64_t quantity_or(const Value& body, const char* key, int64_t fallback) {
  auto it = body.find(key);
  if (it == body.end()) return fallback;
  // A value that read_i64 cannot read is treated like a missing one, so the refusal text still
  // gets a number.
  auto n = read_i64(*it);
  return n ? *n : fallback;
}
}  // namespace

// Packs what the service requires into a fixed text. With requires_quantity_confirmation true,
// current_quantity 2 and required_quantity 3 the result is "QUANTITY_CONFIRM:2:3"; without the two
// numbers it is "QUANTITY_CONFIRM:0:1". The Telegram link is tested first, so it wins when both
// flags are set. Anything else falls through to the usual "error" text or the fallback.
Error managed_bot_refusal(const Value& body) {
  if (body.is_object()) {
    if (is_true(body, "requires_telegram_link")) return Err("TELEGRAM_REQUIRED");
    if (is_true(body, "requires_quantity_confirmation"))
      return Err("QUANTITY_CONFIRM:" + std::to_string(quantity_or(body, "current_quantity", 0)) + ":" +
                 std::to_string(quantity_or(body, "required_quantity", 1)));
  }
  return change_failure(body, "Failed to create agent");
}

Result<Value> request_managed_bot_agent(Context& ctx, const ManagedBotRequest& r) {
  auto token = TRY(require_session(ctx));
  auto reply = TRY(call_service(ctx, token, "POST", "/app/managed-bots/requests", managed_bot_body(r)));
  // Parsed before the status check because the refusal flags are in the body too.
  Value body = body_or_null(reply);
  if (!reply.success()) return managed_bot_refusal(body);
  // The page opens the creation link in the user's browser: only an https address may get there.
  if (body.is_object())
    for (const char* key : {"creationLink", "creation_link"}) {
      // Both spellings are checked, since a link under either is passed on to the page. A missing,
      // non-string or empty link is not refused and stays in the answer as it came.
      auto it = body.find(key);
      if (it != body.end() && it->is_string() && !it->get<std::string>().empty() &&
          !is_https_address(it->get<std::string>()))
        return Err("The service returned a creation link that is not https");
    }
  return sorted_keys(body);
}

Result<Value> poll_managed_bot_request(Context& ctx, const std::string& request_id) {
  auto token = TRY(require_session(ctx));
  auto id = TRY(path_segment("requestId", request_id));
  auto reply = TRY(call_service(ctx, token, "GET", "/app/managed-bots/requests/" + id));
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  // Unlike request_managed_bot_agent, which answers null for an unreadable success body, polling
  // reports it as a parse error.
  auto body = TRY(parse_body(reply));
  return sorted_keys(body);
}

}  // namespace nv::agents
