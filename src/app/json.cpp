#include "app/json.hpp"

#include <cmath>
#include <limits>
#include <vector>

namespace nv {

std::string describe_json(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Value::value_t::number_integer: return "integer `" + std::to_string(v.get<int64_t>()) + "`";
    case Value::value_t::number_unsigned: return "integer `" + std::to_string(v.get<uint64_t>()) + "`";
    case Value::value_t::number_float: return "floating point `" + v.dump() + "`";
    case Value::value_t::string: return "string " + dump(v);
    case Value::value_t::array: return "sequence";
    case Value::value_t::object: return "map";
    default: return "value";
  }
}

namespace {
Error type_error(const Value& v, const char* expected) {
  return Err("invalid type: " + describe_json(v) + ", expected " + expected);
}
Error value_error(const Value& v, const char* expected) {
  return Err("invalid value: " + describe_json(v) + ", expected " + expected);
}
}  // namespace

Result<uint64_t> read_u64(const Value& v) {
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

Result<Value> parse_strict(std::string_view text) {
  // Track the keys seen in each open object to refuse duplicates.
  std::vector<std::vector<std::string>> seen;
  std::string duplicate;
  auto cb = [&](int /*depth*/, Value::parse_event_t ev, Value& parsed) {
    switch (ev) {
      case Value::parse_event_t::object_start: seen.emplace_back(); break;
      case Value::parse_event_t::object_end: if (!seen.empty()) seen.pop_back(); break;
      case Value::parse_event_t::key: {
        auto key = parsed.get<std::string>();
        auto& keys = seen.back();
        for (const auto& k : keys)
          if (k == key && duplicate.empty()) duplicate = key;
        keys.push_back(std::move(key));
        break;
      }
      default: break;
    }
    return true;
  };
  try {
    Value v = Value::parse(text.begin(), text.end(), cb, true, false);
    if (!duplicate.empty()) return Err("duplicate field `" + duplicate + "`");
    return v;
  } catch (const std::exception& e) {
    return Err(e.what());
  }
}

std::optional<Value> parse_lenient(std::string_view text) {
  Value v = Value::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

Json to_sorted(const Value& v) {
  switch (v.type()) {
    case Value::value_t::object: {
      Json out = Json::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = to_sorted(it.value());
      return out;
    }
    case Value::value_t::array: {
      Json out = Json::array();
      for (const auto& e : v) out.push_back(to_sorted(e));
      return out;
    }
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::number_integer: return v.get<int64_t>();
    case Value::value_t::number_unsigned: return v.get<uint64_t>();
    case Value::value_t::number_float: return v.get<double>();
    case Value::value_t::binary: return Json::binary(v.get_binary());
    default: return nullptr;
  }
}

Value to_ordered(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: {
      Value out = Value::object();
      for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = to_ordered(it.value());
      return out;
    }
    case Json::value_t::array: {
      Value out = Value::array();
      for (const auto& e : v) out.push_back(to_ordered(e));
      return out;
    }
    case Json::value_t::string: return v.get<std::string>();
    case Json::value_t::boolean: return v.get<bool>();
    case Json::value_t::number_integer: return v.get<int64_t>();
    case Json::value_t::number_unsigned: return v.get<uint64_t>();
    case Json::value_t::number_float: return v.get<double>();
    case Json::value_t::binary: return Value::binary(v.get_binary());
    default: return nullptr;
  }
}

std::string dump(const Value& v) { return v.dump(-1, ' ', false, Value::error_handler_t::replace); }
std::string dump(const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace nv
