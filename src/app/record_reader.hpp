#pragma once
// Strict reading of the records the service and the page send: an object by key (unknown keys
// ignored), or an array holding the values in declared order. A value of the wrong type makes
// the record unreadable, and the first failure is the one reported. How the texts of failures
// read differs between the subsystems' records, as their peers have always seen them; each
// subsystem names its wording once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv {

struct RecordWording {
  enum class Field {
    Plain,     // the reader's own text: "invalid type: integer `1`, expected a string"
    AtKey,     // "... at `key`" (a missing key says only "missing field `key`")
    Prefixed,  // "Record field `key`: ..."
  };
  Field field = Field::Plain;
  bool struct_word = true;       // type and length errors say "expected struct Record", else "expected Record"
  bool null_is_missing = false;  // a required key given as null is missing
  bool fewer_elements = false;   // too long an array: "expected fewer elements in array"
  bool presence_first = false;   // every required key is looked for before any value is read
};

struct RecordKey {
  RecordKey(const char* name, bool required = false) : name(name), required(required) {}
  std::string_view name;
  bool required;
};

// The record given as an array holds at least this many of its keys' values, in declared order.
struct ArrayForm {
  size_t at_least = 0;
};

class RecordReader {
 public:
  // `keys` in declared order; the array form holds all of them unless `array` says fewer will do.
  RecordReader(const Value& v, std::string_view record, std::vector<RecordKey> keys, const RecordWording& wording,
               std::optional<ArrayForm> array = std::nullopt);

  bool failed() const { return error_.has_value(); }
  // The first failure, if any: a record ends with `TRY(r.status());`.
  Result<void> status() const {
    if (error_) return *error_;
    return {};
  }

  // The key's value as given (null included); nothing when it is absent or the record failed.
  const Value* find(std::string_view key) const;
  // The key's value, which must be there (the wording says whether null counts).
  const Value* required_value(std::string_view key);
  // The key's value; nothing when absent or null.
  const Value* optional_value(std::string_view key);
  std::string required_string(std::string_view key);
  bool required_bool(std::string_view key);
  std::optional<std::string> optional_string(std::string_view key);
  std::optional<bool> optional_bool(std::string_view key);
  std::optional<std::vector<std::string>> optional_strings(std::string_view key);

  // Fails the record at `key` with `reason`, unless it failed before.
  void fail(std::string_view key, const std::string& reason);

 private:
  void fail_missing(std::string_view key);
  template <typename T>
  std::optional<T> read(std::string_view key, bool required, Result<T> (*reader)(const Value&));

  const Value& value_;
  std::string record_;
  std::vector<RecordKey> keys_;
  const RecordWording& wording_;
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
    out.push_back(std::move(r).take_value());
  }
  return out;
}

}  // namespace nv
