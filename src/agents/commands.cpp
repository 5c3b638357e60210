// The agents subsystem's commands: the team's agents and their notes, managed-bot requests,
// the task export and attachments, and the connected apps.
#include "agents/connections.hpp"
#include "agents/notes.hpp"
#include "agents/task_attachments.hpp"
#include "agents/task_export.hpp"
#include "agents/team_agents.hpp"
#include "app/command.hpp"
#include "app/subsystems.hpp"

namespace nv::agents {

namespace {
// Builds a command that takes only an agent id, with the kind of maintenance fixed at
// registration. The kind is captured by value because the handler stays in the table long after
// this call has returned.
Command maintenance(const char* name, Maintenance what) {
  return command(name, Runs::OnPool, fields(arg<std::string>("agentId")),
                 [what](Context& ctx, const std::string& id) { return maintain_agent(ctx, what, id); });
}

using Strings = std::vector<std::string>;
}  // namespace

// Each entry joins a command name, the thread it runs on, the argument keys to read and the
// handler. The values read by fields reach the handler by position, after the context, so the
// order of the keys must match the order of its parameters. The camelCase keys are what callers
// send; renaming one here breaks them.
void register_commands(CommandTable& t) {
  t.add(command("list_team_agents", Runs::OnPool, list_team_agents));
  t.add(maintenance("reset_agent", Maintenance::Reset));
  t.add(maintenance("repair_agent", Maintenance::Repair));
  t.add(maintenance("reboot_agent_instance", Maintenance::RebootInstance));
  t.add(command("destroy_agent", Runs::OnPool,
                fields(arg<std::string>("agentId"), optional_arg<bool>("destroyImmediately")), destroy_agent));
  // name and functionalityDescriptor have the same type, so swapping them in the list would still
  // compile and would put each value in the other's place. The lambda names every member as it
  // fills the request for that reason.
  t.add(
      command("repurpose_agent", Runs::OnPool,
              fields(arg<std::string>("agentId"), optional_arg<std::string>("name"), optional_arg<Strings>("roleSlugs"),
                     optional_arg<std::string>("functionalityDescriptor"), optional_arg<bool>("resetIdentity")),
              [](Context& ctx, const std::string& id, std::optional<std::string> name,
                 std::optional<Strings> role_slugs, std::optional<std::string> descriptor,
                 std::optional<bool> reset_identity) {
                // Arguments that were left out are handed on as empty optionals, so
                // repurpose_agent can tell "not given" from an empty string, an empty list or
                // false.
                return repurpose_agent(ctx, id,
                                       {.name = name,
                                        .role_slugs = role_slugs,
                                        .functionality_descriptor = descriptor,
                                        .reset_identity = reset_identity});
              }));
  // The one command in this table that runs on the caller: anything slow in its handler would hold
  // up the dispatching thread.
  t.add(command("set_agent_unread", Runs::OnCaller, fields(arg<uint32_t>("count")), set_agent_unread));

  // Unlike in repurpose_agent, the name and the role slugs are required here; only the descriptor
  // and the confirmation may be left out. The name and the suggested username are neighbouring
  // strings, so their order matters.
  t.add(command("request_managed_bot_agent", Runs::OnPool,
                fields(arg<std::string>("name"), arg<std::string>("suggestedUsername"), arg<Strings>("roleSlugs"),
                       optional_arg<std::string>("functionalityDescriptor"),
                       optional_arg<bool>("confirmQuantityIncrease")),
                [](Context& ctx, std::string name, std::string username, Strings role_slugs,
                   std::optional<std::string> descriptor, std::optional<bool> confirm_increase) {
                  return request_managed_bot_agent(ctx, {.name = name,
                                                         .suggested_username = username,
                                                         .role_slugs = role_slugs,
                                                         .functionality_descriptor = descriptor,
                                                         .confirm_quantity_increase = confirm_increase});
                }));
  t.add(command("poll_managed_bot_request", Runs::OnPool, fields(arg<std::string>("requestId")),
                poll_managed_bot_request));

  t.add(command("list_agent_notes", Runs::OnPool, fields(arg<std::string>("agentId")), list_agent_notes));
  t.add(command("create_agent_note", Runs::OnPool, fields(arg<std::string>("agentId"), arg<std::string>("text")),
                create_agent_note));
  // Both ids are strings, so the compiler would not notice if they were swapped; the agent's comes
  // first.
  t.add(command("delete_agent_note", Runs::OnPool, fields(arg<std::string>("agentId"), arg<std::string>("noteId")),
                delete_agent_note));

  // The payload holds one value under "args", which read_tasks_export_args turns into a single
  // argument for the handler, in place of one key per parameter.
  t.add(command("export_tasks", Runs::OnPool, fields(arg("args", read_tasks_export_args)), export_tasks));
  t.add(command("open_task_attachment", Runs::OnPool,
                fields(arg<std::string>("taskId"), arg<std::string>("attachmentId"), arg<std::string>("filename")),
                open_task_attachment));

  t.add(command("list_composio_toolkits", Runs::OnPool, list_composio_toolkits));
  t.add(command("get_composio_toolkit_details", Runs::OnPool, fields(arg<std::string>("toolkitSlug")),
                get_composio_toolkit_details));
  // Connecting names a toolkit, while disconnecting and renaming name a connected account, because
  // one toolkit can hold several accounts.
  t.add(command("connect_composio_app", Runs::OnPool, fields(arg<std::string>("toolkitSlug")), connect_composio_app));
  t.add(command("disconnect_composio_app", Runs::OnPool, fields(arg<std::string>("connectedAccountId")),
                disconnect_composio_app));
  t.add(command("rename_composio_app", Runs::OnPool,
                fields(arg<std::string>("connectedAccountId"), arg<std::string>("displayName")), rename_composio_app));
}

}  // namespace nv::agents
