#include "agents/connections.hpp"
#include "agents/notes.hpp"
#include "agents/task_attachments.hpp"
#include "agents/task_export.hpp"
#include "agents/team_agents.hpp"
#include "app/subsystems.hpp"

namespace nv::agents {

namespace {
Result<Value> null_or_error(const Result<void>& r) {
  if (!r) return r.take_error();
  return Value(nullptr);
}

template <typename T>
Result<Value> array_of(Result<std::vector<T>> r) {
  if (!r) return r.take_error();
  Value out = Value::array();
  for (const auto& item : *r) out.push_back(to_value(item));
  return out;
}

Command maintenance(const char* name, Maintenance what) {
  return {name, Runs::OnPool, [what](Context& ctx, ArgReader& a) -> Result<Value> {
            auto id = a.required<std::string>("agentId");
            if (a.failed()) return a.error();
            return null_or_error(maintain_agent(ctx, what, id));
          }};
}
}  // namespace

void register_commands(CommandTable& t) {
  t.add({"list_team_agents", Runs::OnPool,
         [](Context& ctx, ArgReader&) -> Result<Value> { return array_of(list_team_agents(ctx)); }});
  t.add(maintenance("reset_agent", Maintenance::Reset));
  t.add(maintenance("repair_agent", Maintenance::Repair));
  t.add(maintenance("reboot_agent_instance", Maintenance::RebootInstance));
  t.add({"destroy_agent", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("agentId");
           auto immediately = a.optional<bool>("destroyImmediately");
           if (a.failed()) return a.error();
           return destroy_agent(ctx, id, immediately);
         }});
  t.add({"repurpose_agent", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("agentId");
           RepurposeRequest r;
           r.name = a.optional<std::string>("name");
           r.role_slugs = a.optional<std::vector<std::string>>("roleSlugs");
           r.functionality_descriptor = a.optional<std::string>("functionalityDescriptor");
           r.reset_identity = a.optional<bool>("resetIdentity");
           if (a.failed()) return a.error();
           return repurpose_agent(ctx, id, r);
         }});
  t.add({"set_agent_unread", Runs::OnCaller, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto count = a.required<uint32_t>("count");
           if (a.failed()) return a.error();
           set_agent_unread(ctx, count);
           return Value(nullptr);
         }});

  t.add({"request_managed_bot_agent", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           ManagedBotRequest r;
           r.name = a.required<std::string>("name");
           r.suggested_username = a.required<std::string>("suggestedUsername");
           r.role_slugs = a.required<std::vector<std::string>>("roleSlugs");
           r.functionality_descriptor = a.optional<std::string>("functionalityDescriptor");
           r.confirm_quantity_increase = a.optional<bool>("confirmQuantityIncrease");
           if (a.failed()) return a.error();
           return request_managed_bot_agent(ctx, r);
         }});
  t.add({"poll_managed_bot_request", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("requestId");
           if (a.failed()) return a.error();
           return poll_managed_bot_request(ctx, id);
         }});

  t.add({"list_agent_notes", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("agentId");
           if (a.failed()) return a.error();
           return array_of(list_agent_notes(ctx, id));
         }});
  t.add({"create_agent_note", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("agentId");
           auto text = a.required<std::string>("text");
           if (a.failed()) return a.error();
           return null_or_error(create_agent_note(ctx, id, text));
         }});
  t.add({"delete_agent_note", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("agentId");
           auto note = a.required<std::string>("noteId");
           if (a.failed()) return a.error();
           return null_or_error(delete_agent_note(ctx, id, note));
         }});

  t.add({"export_tasks", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto args = a.required_with<TasksExportArgs>("args", read_tasks_export_args);
           if (a.failed()) return a.error();
           auto r = TRY(export_tasks(ctx, args));
           return Value(r);
         }});

  t.add({"open_task_attachment", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto task = a.required<std::string>("taskId");
           auto attachment = a.required<std::string>("attachmentId");
           auto filename = a.required<std::string>("filename");
           if (a.failed()) return a.error();
           auto r = TRY(open_task_attachment(ctx, task, attachment, filename));
           return shell::to_value(r);
         }});

  t.add({"list_composio_toolkits", Runs::OnPool,
         [](Context& ctx, ArgReader&) -> Result<Value> { return array_of(list_composio_toolkits(ctx)); }});
  t.add({"get_composio_toolkit_details", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto slug = a.required<std::string>("toolkitSlug");
           if (a.failed()) return a.error();
           return get_composio_toolkit_details(ctx, slug);
         }});
  t.add({"connect_composio_app", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto slug = a.required<std::string>("toolkitSlug");
           if (a.failed()) return a.error();
           auto r = TRY(connect_composio_app(ctx, slug));
           return Value(r);
         }});
  t.add({"disconnect_composio_app", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("connectedAccountId");
           if (a.failed()) return a.error();
           return null_or_error(disconnect_composio_app(ctx, id));
         }});
  t.add({"rename_composio_app", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto id = a.required<std::string>("connectedAccountId");
           auto name = a.required<std::string>("displayName");
           if (a.failed()) return a.error();
           return null_or_error(rename_composio_app(ctx, id, name));
         }});
}

}  // namespace nv::agents
