#pragma once
// Routing of the page's named commands: exact, case-sensitive names; arguments read by their
// camelCase keys in table order; synchronous commands answer before dispatch returns.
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
  std::string command;
  Value payload;  // JSON object, keys are the argument names
  Responder respond;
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

enum class CommandKind {
  Sync,   // runs on the dispatching main thread, answers before dispatch returns
  Async,  // a task on the runtime's pool
  Long,   // a task on its own thread: streams and waits on the user must not hold a pool worker
};

using CommandHandler = std::function<Result<Value>(Context&, ArgReader&)>;

struct CommandSpec {
  std::string name;
  CommandKind kind;
  CommandHandler handler;
};

class CommandTable {
 public:
  void add(CommandSpec entry);
  // Matches by length first (names of 9 to 37 characters), then whole and byte for byte.
  const CommandSpec* find(std::string_view name) const;
  size_t size() const;

 private:
  std::map<size_t, std::vector<CommandSpec>> by_length_;
};

inline constexpr size_t kShortestCommand = 9;
inline constexpr size_t kLongestCommand = 37;

// Returns false when the name is not a command; the caller then answers "Command {} not found".
bool dispatch_command(const CommandTable& table, Context& ctx, Invocation& inv);

// The platform's own commands ("plugin:<plugin>|<command>") that the shell serves.
using PlatformHandler = std::function<void(const Value& payload, Responder respond)>;
using PlatformTable = std::map<std::string, PlatformHandler, std::less<>>;

// The bridge's whole route: platform commands through the capability gate, the program's
// commands through the dispatcher, the rest not found.
void route_invocation(const CommandTable& commands, const PlatformTable& platform, const AppContext& app_ctx,
                      std::string_view window_label, Context& ctx, Invocation inv);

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
