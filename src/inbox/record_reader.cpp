/*
 * Reads one JSON record field by field, remembering the first error instead of stopping at it. The
 * constructor brings both accepted forms, object and array, to a single object, and the typed
 * getters look their keys up there. After a failure the getters return empty placeholders, so a
 * caller must test failed() before using what it has read.
 */
#include "inbox/record_reader.hpp"

namespace nv::inbox {

RecordReader::RecordReader(const Value& v, const char* record, std::vector<const char*> keys, size_t min_array) {
  if (v.is_object()) {
    object_ = v;
  } else if (v.is_array()) {
    if (v.size() < min_array || v.size() > keys.size()) {
      fail("invalid length " + std::to_string(v.size()) + ", expected struct " + record + " with " +
           std::to_string(keys.size()) + " elements");
      return;
    }
    object_ = Value::object();
    // Array values take their keys by position. With keys a, b, c and min_array 2, [1, 2] becomes
    // {a: 1, b: 2} and c counts as missing, while [1] and [1, 2, 3, 4] are refused above.
    for (size_t i = 0; i < v.size(); ++i) object_[keys[i]] = v[i];
  } else {
    fail("invalid type: " + describe_json(v) + ", expected struct " + record);
  }
}

// The first error wins; later calls change nothing, so the message names the earliest problem.
void RecordReader::fail(std::string message) {
  if (!error_) error_ = std::move(message);
}

const Value* RecordReader::find(const char* key) const {
  if (!object_.is_object()) return nullptr;
  auto it = object_.find(key);
  return it == object_.end() ? nullptr : &*it;
}

// Returns null both for an absent key and for a reader that has already failed. The pointer refers
// into object_ and is valid as long as this reader lives.
const Value* RecordReader::field(const char* key, bool required) {
  if (failed()) return nullptr;
  const Value* v = find(key);
  if (!v && required) fail(std::string("missing field `") + key + "`");
  return v;
}

std::string RecordReader::required_string(const char* key) {
  const Value* v = field(key, true);
  if (!v) return {};
  auto s = read_string(*v);
  if (!s) return fail(s.error() + " at `" + key + "`"), std::string();
  return *s;
}

bool RecordReader::required_bool(const char* key) {
  const Value* v = field(key, true);
  if (!v) return false;
  auto b = read_bool(*v);
  if (!b) return fail(b.error() + " at `" + key + "`"), false;
  return *b;
}

// A key that is present with null is accepted, so a null result alone does not tell whether the
// key was missing; failed() does.
Value RecordReader::required_value(const char* key) {
  const Value* v = field(key, true);
  return v ? *v : Value(nullptr);
}

std::optional<std::string> RecordReader::optional_string(const char* key) {
  const Value* v = field(key, false);
  if (!v || v->is_null()) return std::nullopt;
  auto s = read_string(*v);
  if (!s) return fail(s.error() + " at `" + key + "`"), std::nullopt;
  return *s;
}

// One element that is not a string fails the whole list. An empty array gives an empty vector,
// which stays distinct from nullopt for a missing key or null.
std::optional<std::vector<std::string>> RecordReader::optional_strings(const char* key) {
  const Value* v = field(key, false);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_array()) return fail("invalid type: " + describe_json(*v) + ", expected a sequence at `" + key + "`"),
                             std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    auto s = read_string(e);
    if (!s) return fail(s.error() + " at `" + key + "`"), std::nullopt;
    out.push_back(*s);
  }
  return out;
}

Value sorted(const Value& v) { return to_ordered(to_sorted(v)); }

Value or_null(const std::optional<std::string>& s) { return s ? Value(*s) : Value(nullptr); }

Value or_null(const std::optional<std::vector<std::string>>& s) {
  if (!s) return nullptr;
  Value a = Value::array();
  for (const auto& e : *s) a.push_back(e);
  return a;
}

}  // namespace nv::inbox
