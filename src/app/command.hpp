#pragma once
// A command declared with its argument table: each field its camelCase key, whether it must be
// there, and how its value is read. The body gets the values in the table's order and does not
// run when one cannot be read; the first such failure is the answer. Whatever the body gives
// back becomes the page's value: nothing as null, a record as its JSON writer writes it.
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "app/dispatcher.hpp"

namespace nv {

template <typename T, typename Read, bool Required>
struct Field {
  using Type = T;
  using Out = std::conditional_t<Required, T, std::optional<T>>;
  static constexpr bool required = Required;
  std::string_view key;
  Read read;
};

namespace command_detail {

template <typename R>
struct ResultOf {
  static constexpr bool is_result = false;
};
template <typename T>
struct ResultOf<Result<T>> {
  static constexpr bool is_result = true;
  using type = T;
};

// A reader is `Result<T>(const Value&)`, or takes the context first when it needs it.
template <typename Read>
auto read_with(const Read& read, const Context& ctx, const Value& v) {
  if constexpr (std::is_invocable_v<const Read&, const Context&, const Value&>) return read(ctx, v);
  else return read(v);
}
template <typename Read>
using ReadType = typename ResultOf<decltype(read_with(std::declval<const Read&>(), std::declval<const Context&>(),
                                                      std::declval<const Value&>()))>::type;

template <typename T>
struct ReadAs {
  Result<T> operator()(const Value& v) const { return read_arg<T>(v); }
};

const Value* find_arg(const Value& payload, std::string_view key);
Error invalid_arg(std::string_view command, std::string_view key, const std::string& reason);
Error missing_arg(std::string_view command, std::string_view key);

template <typename F>
Result<typename F::Out> read_field(const F& field, std::string_view command, const Context& ctx, const Value& payload) {
  const Value* v = find_arg(payload, field.key);
  if constexpr (F::required) {
    if (!v) return missing_arg(command, field.key);
  } else {
    if (!v || v->is_null()) return typename F::Out{};
  }
  auto r = read_with(field.read, ctx, *v);
  if (!r) return invalid_arg(command, field.key, r.error());
  return typename F::Out(std::move(r).take_value());
}

// Calls the body, with the context when it takes one, and makes its answer a value.
template <typename Body, typename... Vs>
Result<Value> answer(const Body& body, Context& ctx, Vs&&... values) {
  auto call = [&]() -> decltype(auto) {
    if constexpr (std::is_invocable_v<const Body&, Context&, Vs&&...>) return body(ctx, std::forward<Vs>(values)...);
    else return body(std::forward<Vs>(values)...);
  };
  using R = decltype(call());
  if constexpr (std::is_void_v<R>) {
    call();
    return Value(nullptr);
  } else if constexpr (ResultOf<R>::is_result) {
    auto r = call();
    if (!r) return r.take_error();
    if constexpr (std::is_void_v<typename ResultOf<R>::type>) return Value(nullptr);
    else return Value(std::move(r).take_value());
  } else {
    return Value(call());
  }
}

// The name a command's argument errors give it: "open" for "plugin:dialog|open".
std::string_view shown_name(std::string_view name);

}  // namespace command_detail

// A key that must be there (null included: its reader decides).
template <typename T>
Field<T, command_detail::ReadAs<T>, true> arg(std::string_view key) {
  return {key, {}};
}
// A key that may be left out; missing and null both give nothing.
template <typename T>
Field<T, command_detail::ReadAs<T>, false> optional_arg(std::string_view key) {
  return {key, {}};
}
// The same, read by a reader of its own (a record).
template <typename Read>
Field<command_detail::ReadType<Read>, Read, true> arg(std::string_view key, Read read) {
  return {key, std::move(read)};
}
template <typename Read>
Field<command_detail::ReadType<Read>, Read, false> optional_arg(std::string_view key, Read read) {
  return {key, std::move(read)};
}

template <typename... Fs>
std::tuple<Fs...> fields(Fs... f) {
  return {std::move(f)...};
}

// `permission` is the capability the calling window must hold; empty for the program's own.
template <typename Body, typename... Fs>
Command command(std::string name, Runs runs, std::tuple<Fs...> table, Body body, std::string permission = {}) {
  std::string shown(command_detail::shown_name(name));
  CommandHandler handler = [table = std::move(table), body = std::move(body),
                            shown](Context& ctx, const Value& payload) -> Result<Value> {
    std::tuple<std::optional<typename Fs::Out>...> values;
    std::optional<Error> failed;
    // In the table's order; after a failure nothing more is read.
    [&]<size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (failed) return;
         auto r = command_detail::read_field(std::get<I>(table), shown, ctx, payload);
         if (r) std::get<I>(values).emplace(std::move(r).take_value());
         else failed = r.take_error();
       }()),
       ...);
    }
    (std::index_sequence_for<Fs...>{});
    if (failed) return *failed;
    return std::apply([&](auto&... v) { return command_detail::answer(body, ctx, std::move(*v)...); }, values);
  };
  return Command(std::move(name), runs, std::move(handler), std::move(permission));
}

// A command without arguments.
template <typename Body>
Command command(std::string name, Runs runs, Body body) {
  return command(std::move(name), runs, fields(), std::move(body));
}

// The platform's own commands ("plugin:<plugin>|<command>") need their capability.
template <typename Body, typename... Fs>
Command platform_command(std::string name, Runs runs, std::tuple<Fs...> table, Body body) {
  std::string permission = name;
  return command(std::move(name), runs, std::move(table), std::move(body), std::move(permission));
}
template <typename Body>
Command platform_command(std::string name, Runs runs, Body body) {
  return platform_command(std::move(name), runs, fields(), std::move(body));
}

}  // namespace nv
