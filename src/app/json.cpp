/*
 * Parses text into either JSON flavour, converts between the two, reads typed scalars out of
 * values and writes values back as text. The parsers first scan the raw text for depth, so the
 * library never builds a value nested beyond the bound. The strict readers and the parsers that
 * give reasons report failure as an error text built on describe_json, or on the library's own
 * message; the lenient parsers give only nullopt. Nothing here keeps state between calls.
 */
#include "app/json.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/utf8.hpp"

namespace nv {

std::string describe_json(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + v.dump() + "`";
    // Goes through dump below, so the string is quoted and escaped, and bytes that are not UTF-8
    // cannot make an error text throw.
    case Value::value_t::string: return "string " + dump(v);
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

namespace {
// For a value of the wrong kind; value_error is for the right kind out of range. Read as u32, the
// string "3" gives the first and -1 gives the second.
Error type_error(const Value& v, const char* expected) {
  return Err("invalid type: " + describe_json(v) + ", expected " + expected);
}
Error value_error(const Value& v, const char* expected) {
  return Err("invalid value: " + describe_json(v) + ", expected " + expected);
}
}  // namespace

Result<uint64_t> read_u64(const Value& v) {
  // Tested before is_number_integer, which is true for unsigned numbers as well. The parser stores
  // non-negative integers as unsigned, while a value built from a C++ int is signed, so a signed 5
  // has to be accepted further down.
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) {
    int64_t n = v.get<int64_t>();
    if (n < 0) return value_error(v, "u64");
    return static_cast<uint64_t>(n);
  }
  return type_error(v, "u64");
}

Result<uint32_t> read_u32(const Value& v) {
  if (!v.is_number_integer()) return type_error(v, "u32");  // floats and strings are refused
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    // Compared at full width before the cast: 4294967295 passes, while 4294967296 is refused where
    // the cast would have made it 0.
    if (n > std::numeric_limits<uint32_t>::max()) return value_error(v, "u32");
    return static_cast<uint32_t>(n);
  }
  int64_t n = v.get<int64_t>();
  if (n < 0 || n > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) return value_error(v, "u32");
  return static_cast<uint32_t>(n);
}

Result<int64_t> read_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    uint64_t n = v.get<uint64_t>();
    // An unsigned value above 9223372036854775807 would turn negative in the cast. Signed values
    // need no check, as they are held as int64_t already.
    if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return value_error(v, "i64");
    return static_cast<int64_t>(n);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  return type_error(v, "i64");
}

Result<std::string> read_string(const Value& v) {
  if (!v.is_string()) return type_error(v, "a string");
  return v.get<std::string>();
}

Result<bool> read_bool(const Value& v) {
  if (!v.is_boolean()) return type_error(v, "a boolean");
  return v.get<bool>();
}

namespace {

constexpr const char* kTooDeep = "nesting deeper than 512 levels";
static_assert(kMaxJsonDepth == 512, "the error text names the depth");

// Whether arrays and objects nest deeper than the bound, counting brackets outside strings.
// Exact for all the parser reads: it stops at the first byte that cannot continue a value.
bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string
      // and brackets after it are still taken as text.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Depth 512 is accepted; the bracket that opens level 513 is refused.
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      // A stray closer can take the depth below zero, which does no harm to the bound: the parser
      // stops at that closer and builds nothing after it.
      --depth;
    }
  }
  return false;
}

template <typename J>
Result<J> parse_bounded(std::string_view text, bool refuse_duplicates) {
  if (nests_too_deep(text)) return Err(kTooDeep);
  // The keys seen in each open object, to refuse duplicates.
  std::vector<std::unordered_set<std::string>> seen;
  std::string duplicate;
  // One set per open object, so {"a":{"a":1}} passes while {"a":1,"a":2} is refused with the key's
  // name. Returning true keeps what was parsed; the refusal waits until the parse is over, so a
  // syntax error later in the text is the one reported.
  auto cb = [&](int, typename J::parse_event_t ev, J& parsed) {
    using Event = typename J::parse_event_t;
    if (ev == Event::object_start) seen.emplace_back();
    else if (ev == Event::object_end && !seen.empty()) seen.pop_back();
    else if (ev == Event::key && !seen.back().insert(parsed.template get<std::string>()).second && duplicate.empty())
      duplicate = parsed.template get<std::string>();
    return true;
  };
  try {
    if (!refuse_duplicates) return J::parse(text.begin(), text.end());
    // The last two arguments let the parser throw on bad text and refuse comments.
    J v = J::parse(text.begin(), text.end(), cb, true, false);
    if (!duplicate.empty()) return Err("duplicate field `" + duplicate + "`");
    return v;
  } catch (const std::exception& e) {
    // nlohmann quotes the bytes it stopped at, which need not be UTF-8.
    return Err(to_valid_utf8(e.what()));
  }
}

template <typename J>
std::optional<J> parse_or_nullopt(std::string_view text) {
  if (nests_too_deep(text)) return std::nullopt;
  // With exceptions off, bad text comes back as a discarded value, which must not reach the
  // caller.
  J v = J::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Copies a value into the other flavour with a work list in place of recursion. Each container
// is filled with placeholders before any child is visited, so no slot moves once it is listed.
template <typename To, typename From>
To convert(const From& root) {
  To out;
  // Holds pointers into root and out, so root must stay unchanged while this runs. The last entry
  // is taken first, but that does not affect member order, since the slots already exist.
  std::vector<std::pair<const From*, To*>> work{{&root, &out}};
  while (!work.empty()) {
    auto [from, to] = work.back();
    work.pop_back();
    switch (from->type()) {
      case From::value_t::object: {
        *to = To::object();
        for (auto it = from->begin(); it != from->end(); ++it) (*to)[it.key()];
        // A second pass, because an ordered object keeps its members in a vector: adding a key may
        // move the earlier ones and leave listed pointers dangling.
        for (auto it = from->begin(); it != from->end(); ++it) work.emplace_back(&it.value(), &(*to)[it.key()]);
        break;
      }
      case From::value_t::array: {
        *to = To::array();
        auto& items = to->template get_ref<typename To::array_t&>();
        items.resize(from->size());
        for (size_t i = 0; i < items.size(); ++i) work.emplace_back(&(*from)[i], &items[i]);
        break;
      }
      case From::value_t::string: *to = from->template get<std::string>(); break;
      case From::value_t::boolean: *to = from->template get<bool>(); break;
      case From::value_t::number_integer: *to = from->template get<int64_t>(); break;
      case From::value_t::number_unsigned: *to = from->template get<uint64_t>(); break;
      case From::value_t::number_float: *to = from->template get<double>(); break;
      case From::value_t::binary: *to = To::binary(from->get_binary()); break;
      default: *to = nullptr; break;
    }
  }
  return out;
}

}  // namespace

Result<Value> parse_strict(std::string_view text) { return parse_bounded<Value>(text, true); }
Result<Value> parse_json(std::string_view text) { return parse_bounded<Value>(text, false); }
std::optional<Value> parse_lenient(std::string_view text) { return parse_or_nullopt<Value>(text); }
std::optional<Json> parse_lenient_sorted(std::string_view text) { return parse_or_nullopt<Json>(text); }

// Going from sorted to ordered keeps the order met, so {"b":1,"a":2} sent through both comes back
// with a first.
Json to_sorted(const Value& v) { return convert<Json>(v); }
Value to_ordered(const Json& v) { return convert<Value>(v); }

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace nv
