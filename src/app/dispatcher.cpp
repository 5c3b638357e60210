/*
 * Takes an invocation from name to answer: look the command up, check the calling window's
 * permission, then run the handler on the thread its declaration asks for. Refusals and unknown
 * names are answered directly on the caller's thread. Otherwise the responder is wrapped so that
 * it fires at most once, and standard exceptions from the handler become error answers. The
 * argument readers here turn JSON values into C++ types for the handlers that the command
 * templates build.
 */
#include "app/dispatcher.hpp"

#include "app/command.hpp"

#include <atomic>
#include <cmath>
#include <memory>

#include "app/logging.hpp"

namespace nv {

namespace command_detail {

// A null pointer means the key is absent, also when the payload is no object; an explicit JSON
// null comes back as a pointer to that value, so that callers can tell the two apart.
const Value* find_arg(const Value& payload, std::string_view key) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(key);
  return it == payload.end() ? nullptr : &*it;
}

Error invalid_arg(std::string_view command, std::string_view key, const std::string& reason) {
  return Err("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
}

Error missing_arg(std::string_view command, std::string_view key) {
  // For key path of command open this reads: invalid args `path` for command `open`: command open
  // missing required key path.
  return invalid_arg(command, key, "command " + std::string(command) + " missing required key " + std::string(key));
}

}  // namespace command_detail

template <>
Result<std::string> read_arg(const Value& v) {
  return read_string(v);
}
template <>
Result<bool> read_arg(const Value& v) {
  return read_bool(v);
}
template <>
Result<uint32_t> read_arg(const Value& v) {
  return read_u32(v);
}
template <>
Result<int64_t> read_arg(const Value& v) {
  return read_i64(v);
}
template <>
Result<uint64_t> read_arg(const Value& v) {
  return read_u64(v);
}
template <>
Result<double> read_arg(const Value& v) {
  if (!v.is_number()) return Err("invalid type: " + describe_json(v) + ", expected f64");
  return v.get<double>();
}
template <>
Result<Value> read_arg(const Value& v) {
  return v;
}
template <>
Result<std::vector<std::string>> read_arg(const Value& v) {
  if (!v.is_array()) return Err("invalid type: " + describe_json(v) + ", expected a sequence");
  std::vector<std::string> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    auto s = TRY(read_string(e));
    out.push_back(std::move(s));
  }
  return out;
}

void CommandTable::add(Command command) {
  std::string name = command.name;
  if (!commands_.try_emplace(name, std::move(command)).second)
    throw std::logic_error("command registered twice: " + name);
}

const Command* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

namespace {
constexpr std::string_view kPlatformPrefix = "plugin:";

bool is_platform_name(std::string_view name) { return name.substr(0, kPlatformPrefix.size()) == kPlatformPrefix; }

// Guarantees one answer per invocation, whatever the handler does.
Responder answer_once(Responder r) {
  // Copies of the responder share this flag, so the first call through whichever copy wins.
  auto done = std::make_shared<std::atomic<bool>>(false);
  return [r = std::move(r), done](Result<Value> v) {
    if (done->exchange(true)) return;
    r(std::move(v));
  };
}

void run_command(const Command& command, Context& ctx, const Value& payload, const Responder& respond) {
  try {
    // If respond itself throws, the flag is already set, so the second answer in the catch block
    // is dropped and only the log tells of it.
    respond(command.handler(ctx, payload));
  } catch (const std::exception& e) {
    log().error("command {} failed: {}", command.name, e.what());
    respond(Err(std::string("internal error: ") + e.what()));
  }
}

// Whether the calling window may run it. Every platform name is gated, served here or not.
Result<void> check_permission(const Command* command, const Context& ctx, const Invocation& inv) {
  std::string_view needed = command ? std::string_view(command->permission) : std::string_view();
  // An unregistered platform name is checked as its own permission, so a window without it hears
  // "not allowed" rather than "not supported".
  if (!command && is_platform_name(inv.command)) needed = inv.command;
  if (needed.empty()) return {};
  if (ctx.config.is_permitted(inv.window, needed)) return {};
  log().warn("refused platform command {} from window {}", escape_log_text(inv.command), escape_log_text(inv.window));
  std::string name(needed.substr(kPlatformPrefix.size()));
  // The refusal for plugin:dialog|open reads: dialog.open not allowed.
  if (auto bar = name.find('|'); bar != std::string::npos) name[bar] = '.';
  return Err(name + " not allowed");
}
}  // namespace

namespace command_detail {
// Argument errors name a platform command by its own part: "open" for "plugin:dialog|open".
std::string_view shown_name(std::string_view name) {
  if (!is_platform_name(name)) return name;
  auto bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}
}  // namespace command_detail

void dispatch(const CommandTable& table, Context& ctx, Invocation inv) {
  const Command* command = table.find(inv.command);
  if (auto allowed = check_permission(command, ctx, inv); !allowed) return inv.respond(allowed.take_error());
  if (!command) {
    if (is_platform_name(inv.command)) return inv.respond(Err(inv.command + " is not supported on this platform"));
    return inv.respond(Err("Command " + inv.command + " not found"));
  }
  Responder respond = answer_once(std::move(inv.respond));
  // The work may run after dispatch returns, so it owns the payload and the responder; the table
  // and the context are only referred to and must outlive it.
  auto run = [command, &ctx, payload = std::move(inv.payload), respond] {
    run_command(*command, ctx, payload, respond);
  };
  switch (command->runs) {
    case Runs::OnCaller: run(); break;
    case Runs::OnPool: ctx.runtime.spawn(std::move(run)); break;
    case Runs::OnOwnThread: ctx.runtime.spawn_long(std::move(run)); break;
    case Runs::OnMain: ctx.app.post_to_main(std::move(run)); break;
  }
}

}  // namespace nv
