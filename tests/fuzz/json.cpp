// The strict JSON reader and the command argument readers. Properties: the parsers agree on
// what is JSON and nothing nests deeper than the bound; an accepted value dumps to text that
// reads back as the same value, in either key order; an error says why in UTF-8; and each
// argument reader accepts exactly the values its type holds, unchanged.
#include <cmath>
#include <limits>

#include "app/command.hpp"
#include "app/context.hpp"
#include "app/dispatcher.hpp"
#include "app/headless_app.hpp"
#include "app/json.hpp"
#include "app/runtime.hpp"
#include "fuzz_support.hpp"

namespace nv::fuzz {
namespace {

int depth_of(const Value& root) {
  int deepest = 0;
  std::vector<std::pair<const Value*, int>> work{{&root, 0}};
  while (!work.empty()) {
    auto [v, depth] = work.back();
    work.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& child : *v) work.emplace_back(&child, depth + 1);
  }
  return deepest;
}

// Whether the value is an integer that T holds.
template <typename T>
bool holds(const Value& v) {
  constexpr auto max = static_cast<uint64_t>(std::numeric_limits<T>::max());
  if (v.is_number_unsigned()) return v.get<uint64_t>() <= max;
  if (v.is_number_integer()) {  // signed: negative, or "-0"
    const int64_t n = v.get<int64_t>();
    return n < 0 ? std::numeric_limits<T>::is_signed : static_cast<uint64_t>(n) <= max;
  }
  return false;
}

template <typename T>
void check_number_reader(const Value& v, const char* property) {
  auto r = read_arg<T>(v);
  FUZZ_CHECK(r.ok() == holds<T>(v), property);
  if (r.ok()) FUZZ_CHECK(Value(*r) == v, property);
}

void check_argument_readers(const Value& v) {
  check_number_reader<uint32_t>(v, "u32 arguments are the integers 0 to 2^32-1, unchanged");
  check_number_reader<uint64_t>(v, "u64 arguments are the integers 0 to 2^64-1, unchanged");
  check_number_reader<int64_t>(v, "i64 arguments are the integers -2^63 to 2^63-1, unchanged");
  auto f = read_arg<double>(v);
  FUZZ_CHECK(f.ok() == v.is_number(), "f64 arguments are the numbers");
  auto s = read_arg<std::string>(v);
  FUZZ_CHECK(s.ok() == v.is_string() && (!s.ok() || *s == v.get<std::string>()), "text arguments are the strings");
  auto b = read_arg<bool>(v);
  FUZZ_CHECK(b.ok() == v.is_boolean(), "flag arguments are the booleans");
  auto list = read_arg<std::vector<std::string>>(v);
  bool all_strings = v.is_array() && std::all_of(v.begin(), v.end(), [](const Value& e) { return e.is_string(); });
  FUZZ_CHECK(list.ok() == all_strings && (!list.ok() || list->size() == v.size()), "lists of texts are taken whole");
  if (!s.ok()) FUZZ_CHECK(well_formed_utf8(s.error()), "a refusal is UTF-8");
  if (!list.ok()) FUZZ_CHECK(well_formed_utf8(list.error()), "a refusal is UTF-8");
}

// A command that answers its one text argument, declared as every command is.
Command text_command(const std::string& key) {
  return command("fuzz_command", Runs::OnCaller, fields(arg<std::string>(key)), [](std::string s) { return s; });
}

// The context a command runs in; the text command touches none of it.
Context& command_context() {
  static AppState state;
  static HeadlessApp app;
  static Runtime runtime(1);
  static Settings settings;
  static ContextConfig config;
  static platform::Services services;
  static Context ctx{state, app, runtime, settings, config, services};
  return ctx;
}

}  // namespace
}  // namespace nv::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  std::string_view text = text_of(data, size);
  auto strict = parse_strict(text);
  auto plain = parse_json(text);
  auto lenient = parse_lenient(text);
  auto sorted = parse_lenient_sorted(text);
  FUZZ_CHECK(plain.ok() == lenient.has_value() && plain.ok() == sorted.has_value(),
             "the parsers agree on what is JSON");
  if (!strict.ok()) FUZZ_CHECK(!strict.error().empty() && well_formed_utf8(strict.error()), "a parse error is UTF-8");
  if (!plain.ok()) {
    FUZZ_CHECK(!strict.ok(), "strict reading accepts no more than plain reading");
    return 0;
  }
  const Value& v = *plain;
  if (strict.ok()) FUZZ_CHECK(*strict == v, "strict and plain reading give one value");
  FUZZ_CHECK(*lenient == v, "lenient and plain reading give one value");
  FUZZ_CHECK(depth_of(v) <= kMaxJsonDepth, "nothing nests deeper than the bound");
  FUZZ_CHECK(to_sorted(v) == *sorted, "sorting a value equals reading it sorted");
  FUZZ_CHECK(to_ordered(to_sorted(v)) == to_ordered(*sorted), "converting back keeps every value");
  auto again = parse_strict(dump(v));
  FUZZ_CHECK(again.ok() && *again == v, "a dumped value reads back the same");
  FUZZ_CHECK(dump(to_sorted(v)) == dump(*sorted), "one sorted text for one value");

  check_argument_readers(v);
  if (v.is_structured())
    for (const auto& e : v) check_argument_readers(e);
  if (v.is_object()) {
    // Every key the page sends reads or fails with the key and the command named.
    for (auto it = v.begin(); it != v.end(); ++it) {
      auto answer = text_command(it.key()).handler(command_context(), v);
      FUZZ_CHECK(answer.ok() == it.value().is_string(), "a present text argument reads");
      if (!answer.ok()) {
        FUZZ_CHECK(answer.error().rfind("invalid args `" + it.key() + "` for command `fuzz_command`: ", 0) == 0,
                   "a refused argument is named");
      } else {
        FUZZ_CHECK(*answer == it.value(), "an argument reads as sent");
      }
    }
  }
  return 0;
}
