#pragma once
// Two JSON flavours: `Value` keeps insertion order (typed records, written in declared order);
// `Json` keeps keys sorted (generic bodies and passed-through replies).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.hpp"

namespace nv {

using Value = nlohmann::ordered_json;
using Json = nlohmann::json;

// Serde-like description of a JSON value for error texts: `integer \`-1\``, `string "3"`.
std::string describe_json(const Value& v);

// Strict readers: no silent wrap-around, truncation or string-to-number coercion.
Result<uint32_t> read_u32(const Value& v);
Result<int64_t> read_i64(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<std::string> read_string(const Value& v);
Result<bool> read_bool(const Value& v);

// The deepest nesting of arrays and objects any parser here accepts. Far beyond any real reply,
// and shallow enough that the library's own recursive copies, comparisons and dumps stay within
// a thread's stack: deeper text is refused as not JSON.
inline constexpr int kMaxJsonDepth = 512;

// Parses text, refusing duplicate keys at any depth (nlohmann would keep the last silently).
Result<Value> parse_strict(std::string_view text);
// Parses text; the error says why it is not JSON. Duplicate keys keep the last value.
Result<Value> parse_json(std::string_view text);
// Parses text; nullopt when it is not JSON. Duplicate keys keep the last value.
std::optional<Value> parse_lenient(std::string_view text);
std::optional<Json> parse_lenient_sorted(std::string_view text);

// Sorted-key form of any value (deep), for generic bodies and passed-through replies. Neither
// conversion recurses, so no depth can overflow the stack.
Json to_sorted(const Value& v);
Value to_ordered(const Json& v);
// A copy with the keys of its objects sorted at every depth: generic values pass on that way.
inline Value sorted_keys(const Value& v) { return to_ordered(to_sorted(v)); }

// Dumps without throwing on invalid UTF-8 (replaced with U+FFFD).
std::string dump(const Value& v);
std::string dump(const Json& v);

}  // namespace nv

// An absent optional is written as null. Reading stays with the strict readers above: null
// and a missing key are not the same there.
NLOHMANN_JSON_NAMESPACE_BEGIN
template <typename T>
struct adl_serializer<std::optional<T>> {
  template <typename BasicJson>
  static void to_json(BasicJson& j, const std::optional<T>& value) {
    if (value) j = *value;
    else j = nullptr;
  }
};
NLOHMANN_JSON_NAMESPACE_END

// A record's JSON writer, declared once beside the record: the members' names are the keys, in
// the order given, and `Value(record)` writes it.
#define NV_JSON_WRITER(Type, ...)                                                  \
  inline void to_json(::nv::Value& nlohmann_json_j, const Type& nlohmann_json_t) { \
    NLOHMANN_JSON_EXPAND(NLOHMANN_JSON_PASTE(NLOHMANN_JSON_TO, __VA_ARGS__))       \
  }
