/*
 * Reads a JSON record field by field and holds on to the first error, so callers can read all
 * fields in a row and check failed() once before using any of them. The constructor settles the
 * shape of the record. The typed reads then find their value through field(), convert it and
 * report a mismatch through fail(). Once an error is held, later reads give empty values. The
 * or_null functions go the other way, from optional values to JSON.
 */
#include "agents/record_reader.hpp"

namespace nv::agents {

// The reader keeps a reference to `v` and views of the keys, not copies, so both must outlive it.
RecordReader::RecordReader(const Value& v, std::string_view record, std::vector<std::string_view> keys)
    : value_(v), record_(record), keys_(std::move(keys)) {
  if (v.is_array()) {
    // The length must match exactly because field() uses a key's position as the array index: with
    // keys {"ok", "agents"}, the array [true] is refused here, or reading "agents" would go past
    // its end.
    if (v.size() != keys_.size())
      error_ = Err("invalid length " + std::to_string(v.size()) + ", expected " + record_ + " with " +
                   std::to_string(keys_.size()) + " elements");
  } else if (!v.is_object()) {
    error_ = Err("invalid type: " + describe_json(v) + ", expected " + record_);
  }
}

void RecordReader::fail(std::string_view key, const std::string& reason) {
  // A later failure does not replace the first one.
  if (!error_) error_ = Err(record_ + " field `" + std::string(key) + "`: " + reason);
}

const Value* RecordReader::field(std::string_view key) const {
  // Null therefore means "absent" or "already failed"; error_ tells the two apart.
  if (error_) return nullptr;
  if (value_.is_array()) {
    for (size_t i = 0; i < keys_.size(); ++i)
      if (keys_[i] == key) return &value_[i];
    return nullptr;
  }
  auto it = value_.find(std::string(key));
  return it == value_.end() ? nullptr : &*it;
}

const Value* RecordReader::required_value(std::string_view key) {
  if (error_) return nullptr;
  const Value* v = field(key);
  if (!v || v->is_null()) {
    // For record "R" and key "id" the text becomes "R field `id`: missing field `id`".
    fail(key, "missing field `" + std::string(key) + "`");
    return nullptr;
  }
  return v;
}

// Neither absence nor type is reported here: the caller checks the type of what it gets.
const Value* RecordReader::optional_value(std::string_view key) {
  const Value* v = field(key);
  return v && !v->is_null() ? v : nullptr;
}

std::string RecordReader::required_string(std::string_view key) {
  const Value* v = required_value(key);
  if (!v) return {};
  auto s = read_string(*v);
  if (!s) {
    fail(key, s.error());
    return {};
  }
  return *s;
}

bool RecordReader::required_bool(std::string_view key) {
  const Value* v = required_value(key);
  if (!v) return false;
  auto b = read_bool(*v);
  if (!b) {
    fail(key, b.error());
    return false;
  }
  return *b;
}

std::optional<std::string> RecordReader::optional_string(std::string_view key) {
  const Value* v = field(key);
  if (!v || v->is_null()) return std::nullopt;
  auto s = read_string(*v);
  if (!s) {
    fail(key, s.error());
    return std::nullopt;
  }
  return *s;
}

std::optional<bool> RecordReader::optional_bool(std::string_view key) {
  const Value* v = field(key);
  if (!v || v->is_null()) return std::nullopt;
  auto b = read_bool(*v);
  if (!b) {
    fail(key, b.error());
    return std::nullopt;
  }
  return *b;
}

std::optional<std::vector<std::string>> RecordReader::optional_strings(std::string_view key) {
  const Value* v = field(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) {
    fail(key, "invalid type: " + describe_json(*v) + ", expected a sequence");
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  // One unreadable element gives up the whole list, so a shortened list is never returned.
  for (const auto& e : *v) {
    auto s = read_string(e);
    if (!s) {
      fail(key, s.error());
      return std::nullopt;
    }
    out.push_back(std::move(*s));
  }
  return out;
}

Value or_null(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }
Value or_null(const std::optional<bool>& v) { return v ? Value(*v) : Value(nullptr); }
Value or_null(const std::optional<std::vector<std::string>>& v) {
  // Absent becomes null, whereas an empty list stays [].
  if (!v) return nullptr;
  Value a = Value::array();
  for (const auto& s : *v) a.push_back(s);
  return a;
}

}  // namespace nv::agents
