#pragma once
// Strict readers for records from the service or the page: an object, or an array holding the
// values in declared order. Missing optional keys and nulls are absent; other keys are ignored.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::inbox {

class RecordReader {
 public:
  // `keys` in declared order; an array form needs at least `min_array` values.
  RecordReader(const Value& v, const char* record, std::vector<const char*> keys, size_t min_array);

  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }

  const Value* find(const char* key) const;
  std::string required_string(const char* key);
  bool required_bool(const char* key);
  Value required_value(const char* key);  // present; null is a value
  std::optional<std::string> optional_string(const char* key);
  std::optional<std::vector<std::string>> optional_strings(const char* key);
  void fail(std::string message);

 private:
  const Value* field(const char* key, bool required);
  Value object_;
  std::optional<std::string> error_;
};

// Deep copy with object keys sorted: generic values pass through in sorted order.
Value sorted(const Value& v);
Value or_null(const std::optional<std::string>& s);
Value or_null(const std::optional<std::vector<std::string>>& s);

}  // namespace nv::inbox
