/*
 * Lists, adds and deletes the notes of one agent through the service. Each command takes the
 * session token first and then turns its ids into path segments, so a missing session or a refused
 * id ends it before a request goes out. Listing hands the parsed body to notes_of_reply; the two
 * changes judge success by the status alone and take their error text from the reply.
 */
#include "agents/notes.hpp"

#include "agents/service.hpp"

namespace nv::agents {

Result<AgentNote> read_agent_note(const Value& v) {
  RecordReader r(v, "AgentNote", {"id", "content", "created_at", "created_by_email", "can_delete"}, kAgentRecords);
  AgentNote n;
  n.id = r.required_string("id");
  n.content = r.optional_string("content");
  n.created_at = r.optional_string("created_at");
  n.created_by_email = r.optional_string("created_by_email");
  n.can_delete = r.optional_bool("can_delete");
  // The field reads above give plain values, so a bad field shows up here and the half-filled note
  // is not returned.
  TRY(r.status());
  return n;
}

std::vector<AgentNote> notes_of_reply(const Value& reply) {
  if (!reply.is_object()) return {};
  auto it = reply.find("notes");
  // A reply without "notes" looks the same to the caller as an agent that has none.
  if (it == reply.end()) return {};
  auto notes = read_record_array<AgentNote>(*it, "note", read_agent_note);
  return notes ? std::move(*notes) : std::vector<AgentNote>{};
}

Result<std::vector<AgentNote>> list_agent_notes(Context& ctx, const std::string& agent_id) {
  auto token = TRY(require_session(ctx));
  auto id = TRY(path_segment("agentId", agent_id));
  auto reply = TRY(call_service(ctx, token, "GET", "/app/team/agents/" + id + "/notes"));
  // The status is judged before the body is parsed, so a 500 with an HTML page reads "API error:
  // HTTP 500" and not as a parse error.
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  auto body = TRY(parse_body(reply));
  // A body that is not JSON has failed above, while JSON of an unexpected shape still succeeds
  // with an empty list.
  return notes_of_reply(body);
}

Result<void> create_agent_note(Context& ctx, const std::string& agent_id, const std::string& text) {
  auto token = TRY(require_session(ctx));
  auto id = TRY(path_segment("agentId", agent_id));
  auto reply = TRY(call_service(ctx, token, "POST", "/app/team/agents/" + id + "/notes", Json{{"content", text}}));
  if (reply.success()) return {};
  return change_failure(reply, "Failed to create note");
}

Result<void> delete_agent_note(Context& ctx, const std::string& agent_id, const std::string& note_id) {
  auto token = TRY(require_session(ctx));
  auto agent = TRY(path_segment("agentId", agent_id));
  auto note = TRY(path_segment("noteId", note_id));
  auto reply = TRY(call_service(ctx, token, "DELETE", "/app/team/agents/" + agent + "/notes/" + note));
  if (reply.success()) return {};
  return change_failure(reply, "Failed to delete note");
}

}  // namespace nv::agents
