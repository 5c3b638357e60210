#pragma once
// The user's team agents: the list, maintenance of one agent, destruction and repurposing, the
// page's unread-agent counter, and managed-bot requests that create new agents.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::agents {

struct DesktopAgent {
  std::string id;
  std::optional<std::string> display_name;
  std::optional<std::string> bot_username;
  std::optional<std::string> status;
  std::optional<std::string> setup_step;
  std::optional<std::string> agent_id;
  std::optional<std::string> agent_nickname;
  std::optional<std::vector<std::string>> role_slugs;
  std::optional<std::string> functionality_descriptor;
};
Result<DesktopAgent> read_desktop_agent(const Value& v);
NV_JSON_WRITER(DesktopAgent, id, display_name, bot_username, status, setup_step, agent_id, agent_nickname, role_slugs,
               functionality_descriptor)

struct DesktopAgentsResponse {
  bool ok = false;
  std::vector<DesktopAgent> agents;  // absent or null: none
};
Result<DesktopAgentsResponse> read_desktop_agents_response(const Value& v);

Result<std::vector<DesktopAgent>> list_team_agents(Context& ctx);

enum class Maintenance { Reset, Repair, RebootInstance };
Result<void> maintain_agent(Context& ctx, Maintenance what, const std::string& agent_id);

Result<Value> destroy_agent(Context& ctx, const std::string& agent_id, std::optional<bool> destroy_immediately);

struct RepurposeRequest {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> role_slugs;
  std::optional<std::string> functionality_descriptor;
  std::optional<bool> reset_identity;
};
Json repurpose_body(const RepurposeRequest& r);
Result<Value> repurpose_agent(Context& ctx, const std::string& agent_id, const RepurposeRequest& r);

void set_agent_unread(Context& ctx, uint32_t count);

struct ManagedBotRequest {
  std::string name;
  std::string suggested_username;
  std::vector<std::string> role_slugs;
  std::optional<std::string> functionality_descriptor;
  std::optional<bool> confirm_quantity_increase;
};
Json managed_bot_body(const ManagedBotRequest& r);
// The failure text of a refused creation: Telegram first, then the quantity, then the reply's own.
Error managed_bot_refusal(const Value& body);
Result<Value> request_managed_bot_agent(Context& ctx, const ManagedBotRequest& r);
Result<Value> poll_managed_bot_request(Context& ctx, const std::string& request_id);

}  // namespace nv::agents
