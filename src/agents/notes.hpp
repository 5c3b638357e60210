#pragma once
// Free-text notes the service keeps on each team agent.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::agents {

struct AgentNote {
  std::string id;
  std::optional<std::string> content;
  std::optional<std::string> created_at;
  std::optional<std::string> created_by_email;
  std::optional<bool> can_delete;
};
Result<AgentNote> read_agent_note(const Value& v);
NV_JSON_WRITER(AgentNote, id, content, created_at, created_by_email, can_delete)

// The notes of a list reply, taken whole or not at all: anything unreadable gives none.
std::vector<AgentNote> notes_of_reply(const Value& reply);

Result<std::vector<AgentNote>> list_agent_notes(Context& ctx, const std::string& agent_id);
Result<void> create_agent_note(Context& ctx, const std::string& agent_id, const std::string& text);
Result<void> delete_agent_note(Context& ctx, const std::string& agent_id, const std::string& note_id);

}  // namespace nv::agents
