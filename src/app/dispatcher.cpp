#include "app/dispatcher.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "app/logging.hpp"

namespace nv {

const Value* ArgReader::find(const std::string& key) const {
  if (!payload_.is_object()) return nullptr;
  auto it = payload_.find(key);
  return it == payload_.end() ? nullptr : &*it;
}

void ArgReader::fail(const std::string& key, const std::string& reason) {
  error_ = Err("invalid args `" + key + "` for command `" + command_ + "`: " + reason);
}

template <> Result<std::string> read_arg(const Value& v) { return read_string(v); }
template <> Result<bool> read_arg(const Value& v) { return read_bool(v); }
template <> Result<uint32_t> read_arg(const Value& v) { return read_u32(v); }
template <> Result<int64_t> read_arg(const Value& v) { return read_i64(v); }
template <> Result<uint64_t> read_arg(const Value& v) { return read_u64(v); }
template <> Result<double> read_arg(const Value& v) {
  if (!v.is_number()) return Err("invalid type: " + describe_json(v) + ", expected f64");
  return v.get<double>();
}
template <> Result<Value> read_arg(const Value& v) { return v; }
template <> Result<std::vector<std::string>> read_arg(const Value& v) {
  if (!v.is_array()) return Err("invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = read_string(e);
    if (!s) return s.take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

void CommandTable::add(CommandSpec entry) {
  auto& bucket = by_length_[entry.name.size()];
  for (const auto& s : bucket)
    if (s.name == entry.name) throw std::logic_error("command registered twice: " + entry.name);
  bucket.push_back(std::move(entry));
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  if (name.size() < kShortestCommand || name.size() > kLongestCommand) return nullptr;
  auto it = by_length_.find(name.size());
  if (it == by_length_.end()) return nullptr;
  for (const auto& s : it->second)
    if (s.name == name) return &s;
  return nullptr;
}

size_t CommandTable::size() const {
  size_t n = 0;
  for (const auto& [len, bucket] : by_length_) n += bucket.size();
  return n;
}

namespace {
// Guarantees one answer per invocation, whatever the handler does.
Responder answer_once(Responder r) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [r = std::move(r), done](Result<Value> v) {
    if (done->exchange(true)) return;
    r(std::move(v));
  };
}

void run_command(const CommandSpec& entry, Context& ctx, const Value& payload, const Responder& respond) {
  ArgReader args(entry.name, payload);
  try {
    auto result = entry.handler(ctx, args);
    if (args.failed()) respond(args.error());
    else respond(std::move(result));
  } catch (const std::exception& e) {
    log().error("command {} failed: {}", entry.name, e.what());
    respond(Err(std::string("internal error: ") + e.what()));
  }
}
}  // namespace

bool dispatch_command(const CommandTable& table, Context& ctx, Invocation& inv) {
  const CommandSpec* entry = table.find(inv.command);
  if (!entry) return false;
  Responder respond = answer_once(std::move(inv.respond));
  switch (entry->kind) {
    case CommandKind::Sync:
      run_command(*entry, ctx, inv.payload, respond);
      break;
    case CommandKind::Async:
      ctx.runtime.spawn([entry, &ctx, payload = std::move(inv.payload), respond] {
        run_command(*entry, ctx, payload, respond);
      });
      break;
    case CommandKind::Long:
      ctx.runtime.spawn_long([entry, &ctx, payload = std::move(inv.payload), respond] {
        run_command(*entry, ctx, payload, respond);
      });
      break;
  }
  return true;
}

void route_invocation(const CommandTable& commands, const PlatformTable& platform, const AppContext& app_ctx,
                      std::string_view window_label, Context& ctx, Invocation inv) {
  if (inv.command.rfind("plugin:", 0) == 0) {
    if (!app_ctx.is_permitted(window_label, inv.command)) {
      log().warn("refused platform command {} from window {}", escape_log_text(inv.command),
                 escape_log_text(window_label));
      std::string name = inv.command.substr(7);
      if (auto bar = name.find('|'); bar != std::string::npos) name[bar] = '.';
      inv.respond(Err(name + " not allowed"));
      return;
    }
    auto it = platform.find(inv.command);
    if (it == platform.end()) {
      inv.respond(Err(inv.command + " is not supported on this platform"));
      return;
    }
    it->second(inv.payload, answer_once(std::move(inv.respond)));
    return;
  }
  if (!dispatch_command(commands, ctx, inv)) inv.respond(Err("Command " + inv.command + " not found"));
}

}  // namespace nv
