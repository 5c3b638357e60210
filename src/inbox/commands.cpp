// The inbox subsystem's commands: the four streams and their cancels, the agent inbox and the
// service's desktop notifications.
#include "app/command.hpp"
#include "app/subsystems.hpp"
#include "inbox/inbox.hpp"
#include "inbox/streams.hpp"

namespace nv::inbox {

namespace {
// Wraps the plain result in an object, so the page receives {"ok": true} or {"ok": false}; an
// error from the call leaves through TRY and no object is built.
Result<Value> answer_ack(Context& ctx, const std::string& item_id) {
  auto ok = TRY(ack_inbox_item(ctx, item_id));
  return Value{{"ok", ok}};
}

// Adapts the reader to the context-and-value form used for the payload argument below, and
// supplies the configured version, which the JSON value alone does not provide.
Result<InboxSubmitPayload> read_payload(const Context& ctx, const Value& v) {
  return read_submit_payload(v, ctx.config.version);
}
}  // namespace

void register_commands(CommandTable& t) {
  // A stream command stays pending for the stream's whole life, parked while it waits: it holds
  // no thread.
  t.add(command("quick_chat_stream", Runs::OnPool, fields(arg<std::string>("requestId"), arg<Value>("body")),
                quick_chat_stream));
  t.add(command("quick_chat_live_stream", Runs::OnPool,
                fields(arg<std::string>("requestId"), arg<std::string>("conversationId")), quick_chat_live_stream));
  t.add(command("tasks_stream", Runs::OnPool, fields(arg<std::string>("requestId")), tasks_stream));
  t.add(command("tidelist_stream", Runs::OnPool, fields(arg<std::string>("requestId")), tidelist_stream));
  // Cancels run on the caller, so they need no pool thread to get through. Each must carry the
  // requestId its stream was started with, since streams look for their own id in the cancel set.
  t.add(command("quick_chat_cancel", Runs::OnCaller, fields(arg<std::string>("requestId")), quick_chat_cancel));
  t.add(command("tasks_stream_cancel", Runs::OnCaller, fields(arg<std::string>("requestId")), tasks_stream_cancel));
  t.add(
      command("tidelist_stream_cancel", Runs::OnCaller, fields(arg<std::string>("requestId")), tidelist_stream_cancel));

  t.add(command("list_inbox_items", Runs::OnPool, list_inbox_items));
  // Both arguments may be left out, unlike the required ones declared with arg.
  t.add(command("poll_inbox_events", Runs::OnPool,
                fields(optional_arg<std::string>("cursor"), optional_arg<uint32_t>("limit")), poll_inbox_events));
  t.add(command("ack_inbox_item", Runs::OnPool, fields(arg<std::string>("itemId")), answer_ack));
  // The payload goes through read_payload, so the handler works on an InboxSubmitPayload and not
  // on raw JSON.
  t.add(command("submit_to_inbox", Runs::OnPool, fields(arg("payload", read_payload)), submit_to_inbox));
  t.add(command("poll_desktop_notifications", Runs::OnPool, fields(optional_arg<std::string>("cursor")),
                poll_desktop_notifications));
  // Takes a list of ids in one call, where ack_inbox_item takes a single one.
  t.add(command("ack_desktop_notifications", Runs::OnPool, fields(arg<std::vector<std::string>>("ids")),
                ack_desktop_notifications));
}

}  // namespace nv::inbox
