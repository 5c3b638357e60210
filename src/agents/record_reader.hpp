#pragma once
// Strict reading of the records this subsystem takes from the service and the page: a record is
// an object (unknown keys ignored) or an array of all its values in declared order; absent and
// null optional values are absent; any value of the wrong type makes the record unreadable.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::agents {

class RecordReader {
 public:
  // `keys` are the record's keys in declared order, as read.
  RecordReader(const Value& v, std::string_view record, std::vector<std::string_view> keys);

  std::string required_string(std::string_view key);
  bool required_bool(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);
  std::optional<bool> optional_bool(std::string_view key);
  std::optional<std::vector<std::string>> optional_strings(std::string_view key);
  // The raw value of a required key; the caller reads it with its own reader.
  const Value* required_value(std::string_view key);
  // The raw value of an optional key; null when absent or null.
  const Value* optional_value(std::string_view key);

  bool failed() const { return error_.has_value(); }
  Error error() const { return *error_; }
  void fail(std::string_view key, const std::string& reason);

 private:
  const Value* field(std::string_view key) const;

  const Value& value_;
  std::string record_;
  std::vector<std::string_view> keys_;
  std::optional<Error> error_;
};

// Reads a JSON array of records, each with `read`; the first unreadable element fails it all.
template <typename T, typename ReadFn>
Result<std::vector<T>> read_record_array(const Value& v, std::string_view what, ReadFn read) {
  if (!v.is_array()) return Err("invalid type: " + describe_json(v) + ", expected a sequence of " + std::string(what));
  std::vector<T> out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    Result<T> r = read(v[i]);
    if (!r) return Err(std::string(what) + " " + std::to_string(i) + ": " + r.error());
    out.push_back(std::move(r).value());
  }
  return out;
}

// null for an absent value, the value otherwise.
Value or_null(const std::optional<std::string>& v);
Value or_null(const std::optional<bool>& v);
Value or_null(const std::optional<std::vector<std::string>>& v);

}  // namespace nv::agents
