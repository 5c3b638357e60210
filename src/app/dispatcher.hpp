#pragma once
// The one table of the page's named commands and their dispatch: each body run where its
// command says, and every invocation answered once. app/command.hpp declares commands.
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
      : command(std::move(command)),
        payload(std::move(payload)),
        respond(std::move(respond)),
        window(std::move(window)) {}

  std::string command;
  Value payload;  // JSON object, keys are the argument names
  Responder respond;
  std::string window;  // the label of the calling page's window; empty for native callers
};

// The strict readers of argument values, one per type.
template <typename T>
Result<T> read_arg(const Value& v);
template <>
Result<std::string> read_arg(const Value& v);
template <>
Result<bool> read_arg(const Value& v);
template <>
Result<uint32_t> read_arg(const Value& v);
template <>
Result<int64_t> read_arg(const Value& v);
template <>
Result<uint64_t> read_arg(const Value& v);
template <>
Result<double> read_arg(const Value& v);
template <>
Result<Value> read_arg(const Value& v);
template <>
Result<std::vector<std::string>> read_arg(const Value& v);

// Where a command's body runs.
enum class Runs {
  OnCaller,     // on the dispatching thread; it answers before dispatch returns
  OnPool,       // a task on the runtime's pool; it parks while it waits on the network
  OnOwnThread,  // a thread of its own: waits on the user (dialogs) must not hold a pool worker
  OnMain,       // on the main thread, through the app's one queue (the window's own state)
};

// Reads its arguments from the payload (a JSON object keyed by their names) and runs the body.
using CommandHandler = std::function<Result<Value>(Context&, const Value& payload)>;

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

// Runs one invocation and answers it exactly once: the command's answer, the refusal of a
// platform command the window holds no capability for, or "Command {} not found".
void dispatch(const CommandTable& table, Context& ctx, Invocation inv);

// Every command of every subsystem.
void register_all_commands(CommandTable& table);

}  // namespace nv
