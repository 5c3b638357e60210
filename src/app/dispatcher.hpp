#pragma once
// The one table of the page's named commands, and their dispatch: arguments read by their
// camelCase keys in table order, each body run where its command says.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv {

// Answers one invocation; the dispatcher calls it exactly once.
using Responder = std::function<void(Result<Value>)>;

struct Invocation {
  Invocation() = default;
  Invocation(std::string command, Value payload, Responder respond, std::string window = {})
      : command(std::move(command)), payload(std::move(payload)), respond(std::move(respond)), window(std::move(window)) {}

  std::string command;
  Value payload;  // JSON object, keys are the argument names
  Responder respond;
  std::string window;  // the label of the calling page's window; empty for native callers
};

// Reads a command's arguments in order; the first failure is kept and later reads do nothing.
class ArgReader {
 public:
  ArgReader(std::string_view command, const Value& payload) : command_(command), payload_(payload) {}

  template <typename T>
  T required(const std::string& key);
  template <typename T>
  std::optional<T> optional(const std::string& key);
  // A record or other value read by its own reader.
  template <typename T>
  T required_with(const std::string& key, const std::function<Result<T>(const Value&)>& reader);
  template <typename T>
  std::optional<T> optional_with(const std::string& key, const std::function<Result<T>(const Value&)>& reader);

  bool failed() const { return error_.has_value(); }
  Error error() const { return *error_; }
  const std::string& command() const { return command_; }

 private:
  const Value* find(const std::string& key) const;
  void fail(const std::string& key, const std::string& reason);

  std::string command_;
  const Value& payload_;
  std::optional<Error> error_;
};

// Value readers used by ArgReader; specialised per argument type.
template <typename T>
Result<T> read_arg(const Value& v);
template <> Result<std::string> read_arg(const Value& v);
template <> Result<bool> read_arg(const Value& v);
template <> Result<uint32_t> read_arg(const Value& v);
template <> Result<int64_t> read_arg(const Value& v);
template <> Result<uint64_t> read_arg(const Value& v);
template <> Result<double> read_arg(const Value& v);
template <> Result<Value> read_arg(const Value& v);
template <> Result<std::vector<std::string>> read_arg(const Value& v);

// Where a command's body runs.
enum class Runs {
  OnCaller,     // on the dispatching thread; it answers before dispatch returns
  OnPool,       // a task on the runtime's pool
  OnOwnThread,  // a thread of its own: streams and waits on the user must not hold a pool worker
  OnMain,       // on the main thread, through the app's one queue (the window's own state)
};

using CommandHandler = std::function<Result<Value>(Context&, ArgReader&)>;

// One command of the page, whichever subsystem serves it.
struct Command {
  Command(std::string name, Runs runs, CommandHandler handler, std::string permission = {})
      : name(std::move(name)), runs(runs), handler(std::move(handler)), permission(std::move(permission)) {}

  std::string name;
  Runs runs;
  CommandHandler handler;
  // The capability the calling window must hold ("plugin:dialog|open"); empty: none.
  std::string permission;
};

// Names are exact and case-sensitive.
class CommandTable {
 public:
  void add(Command command);
  const Command* find(std::string_view name) const;
  size_t size() const { return commands_.size(); }

 private:
  std::map<std::string, Command, std::less<>> commands_;
};

// The platform's own commands are named "plugin:<plugin>|<command>" and need their capability.
Command platform_command(std::string name, Runs runs, CommandHandler handler);

// Runs one invocation and answers it exactly once: the command's answer, the refusal of a
// platform command the window holds no capability for, or "Command {} not found".
void dispatch(const CommandTable& table, Context& ctx, Invocation inv);

// Every command of every subsystem.
void register_all_commands(CommandTable& table);

// ---- ArgReader templates ----

template <typename T>
T ArgReader::required(const std::string& key) {
  return required_with<T>(key, [](const Value& v) { return read_arg<T>(v); });
}

template <typename T>
std::optional<T> ArgReader::optional(const std::string& key) {
  return optional_with<T>(key, [](const Value& v) { return read_arg<T>(v); });
}

template <typename T>
T ArgReader::required_with(const std::string& key, const std::function<Result<T>(const Value&)>& reader) {
  if (failed()) return T{};
  const Value* v = find(key);
  if (!v) {
    fail(key, "command " + command_ + " missing required key " + key);
    return T{};
  }
  auto r = reader(*v);
  if (!r) {
    fail(key, r.error());
    return T{};
  }
  return std::move(r).value();
}

template <typename T>
std::optional<T> ArgReader::optional_with(const std::string& key,
                                          const std::function<Result<T>(const Value&)>& reader) {
  if (failed()) return std::nullopt;
  const Value* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  auto r = reader(*v);
  if (!r) {
    fail(key, r.error());
    return std::nullopt;
  }
  return std::move(r).value();
}

}  // namespace nv
