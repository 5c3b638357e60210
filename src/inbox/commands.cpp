#include "app/subsystems.hpp"
#include "inbox/inbox.hpp"
#include "inbox/streams.hpp"

namespace nv::inbox {

namespace {
template <typename T>
Result<Value> answer(Result<T> r) {
  if (!r) return r.take_error();
  return to_value(*r);
}

Result<Value> answer(Result<std::vector<InboxItem>> r) {
  if (!r) return r.take_error();
  Value out = Value::array();
  for (const auto& i : *r) out.push_back(to_value(i));
  return out;
}

Result<Value> answer_ack(Result<bool> r) {
  if (!r) return r.take_error();
  return Value{{"ok", *r}};
}

// A stream command: its own thread, since it stays pending for the stream's whole life.
Command stream(std::string name, CommandHandler h) { return {std::move(name), Runs::OnOwnThread, std::move(h)}; }
Command sync(std::string name, CommandHandler h) { return {std::move(name), Runs::OnCaller, std::move(h)}; }
Command async(std::string name, CommandHandler h) { return {std::move(name), Runs::OnPool, std::move(h)}; }
}  // namespace

void register_commands(CommandTable& t) {
  t.add(stream("quick_chat_stream", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    auto body = a.required<Value>("body");
    if (a.failed()) return a.error();
    return quick_chat_stream(ctx, id, body);
  }));
  t.add(stream("quick_chat_live_stream", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    auto conversation = a.required<std::string>("conversationId");
    if (a.failed()) return a.error();
    return quick_chat_live_stream(ctx, id, conversation);
  }));
  t.add(stream("tasks_stream", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    if (a.failed()) return a.error();
    return tasks_stream(ctx, id);
  }));
  t.add(stream("tidelist_stream", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    if (a.failed()) return a.error();
    return tidelist_stream(ctx, id);
  }));
  t.add(sync("quick_chat_cancel", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    if (a.failed()) return a.error();
    return quick_chat_cancel(ctx, id);
  }));
  t.add(sync("tasks_stream_cancel", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    if (a.failed()) return a.error();
    return tasks_stream_cancel(ctx, id);
  }));
  t.add(sync("tidelist_stream_cancel", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("requestId");
    if (a.failed()) return a.error();
    return tidelist_stream_cancel(ctx, id);
  }));

  t.add(async("list_inbox_items", [](Context& ctx, ArgReader&) -> Result<Value> { return answer(list_inbox_items(ctx)); }));
  t.add(async("poll_inbox_events", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto cursor = a.optional<std::string>("cursor");
    auto limit = a.optional<uint32_t>("limit");
    if (a.failed()) return a.error();
    return answer(poll_inbox_events(ctx, cursor, limit));
  }));
  t.add(async("ack_inbox_item", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto id = a.required<std::string>("itemId");
    if (a.failed()) return a.error();
    return answer_ack(ack_inbox_item(ctx, id));
  }));
  t.add(async("submit_to_inbox", [](Context& ctx, ArgReader& a) -> Result<Value> {
    std::function<Result<InboxSubmitPayload>(const Value&)> reader = [&ctx](const Value& v) {
      return read_submit_payload(v, ctx.config.version);
    };
    auto payload = a.required_with<InboxSubmitPayload>("payload", reader);
    if (a.failed()) return a.error();
    return answer(submit_to_inbox(ctx, payload));
  }));
  t.add(async("poll_desktop_notifications", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto cursor = a.optional<std::string>("cursor");
    if (a.failed()) return a.error();
    return answer(poll_desktop_notifications(ctx, cursor));
  }));
  t.add(async("ack_desktop_notifications", [](Context& ctx, ArgReader& a) -> Result<Value> {
    auto ids = a.required<std::vector<std::string>>("ids");
    if (a.failed()) return a.error();
    return ack_desktop_notifications(ctx, ids);
  }));
}

}  // namespace nv::inbox
