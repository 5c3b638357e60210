/*
 * Reads one record's fields out of a JSON object or a positional array, behind the same calls for
 * both. The constructor checks the overall shape; the typed readers then look a key up, convert
 * its value and note a failure. Once an error is set, find gives nothing and the remaining reads
 * fall through to defaults, so a caller can read all its fields in a row and check status() at the
 * end.
 */
#include "app/record_reader.hpp"

#include <algorithm>

namespace nv {

// The value and the wording are kept by reference and must outlive the reader.
RecordReader::RecordReader(const Value& v, std::string_view record, std::vector<RecordKey> keys,
                           const RecordWording& wording, std::optional<ArrayForm> array)
    : value_(v), record_(record), keys_(std::move(keys)), wording_(wording) {
  const std::string expected = (wording_.struct_word ? "struct " : "") + record_;
  if (v.is_array()) {
    // Without an ArrayForm the length must match exactly. With three keys and at_least 1, arrays
    // of one to three elements pass, and zero or four are refused.
    const size_t min = array ? array->at_least : keys_.size();
    const std::string count = "invalid length " + std::to_string(v.size()) + ", expected ";
    if (v.size() > keys_.size() && wording_.fewer_elements) error_ = Err(count + "fewer elements in array");
    else if (v.size() < min || v.size() > keys_.size())
      error_ = Err(count + expected + " with " + std::to_string(keys_.size()) + " elements");
  } else if (!v.is_object()) {
    error_ = Err("invalid type: " + describe_json(v) + ", expected " + expected);
  } else if (wording_.presence_first) {
    for (const auto& k : keys_)
      if (k.required && !find(k.name)) fail_missing(k.name);
  }
}

void RecordReader::fail(std::string_view key, const std::string& reason) {
  // The first failure stays, so later ones that merely follow from it cannot hide it.
  if (error_) return;
  switch (wording_.field) {
    case RecordWording::Field::Plain: error_ = Err(reason); break;
    case RecordWording::Field::AtKey: error_ = Err(reason + " at `" + std::string(key) + "`"); break;
    case RecordWording::Field::Prefixed: error_ = Err(record_ + " field `" + std::string(key) + "`: " + reason); break;
  }
}

void RecordReader::fail_missing(std::string_view key) {
  const std::string missing = "missing field `" + std::string(key) + "`";
  // Only the prefixed wording goes through fail; the text already names the key, so AtKey must not
  // add it again.
  if (wording_.field == RecordWording::Field::Prefixed) fail(key, missing);
  else if (!error_) error_ = Err(missing);
}

const Value* RecordReader::find(std::string_view key) const {
  if (error_) return nullptr;
  if (value_.is_array()) {
    auto it = std::find_if(keys_.begin(), keys_.end(), [&](const RecordKey& k) { return k.name == key; });
    // The key's place in the declared order is its index in the array. With keys a, b, c and two
    // elements, c is absent, so changing the order of the keys changes what an array means.
    auto index = static_cast<size_t>(it - keys_.begin());
    return it != keys_.end() && index < value_.size() ? &value_[index] : nullptr;
  }
  auto it = value_.find(key);
  return it == value_.end() ? nullptr : &*it;
}

const Value* RecordReader::required_value(std::string_view key) {
  const Value* v = find(key);
  // After an earlier failure v is null here too, and fail_missing then leaves the first error
  // alone.
  if (!v || (wording_.null_is_missing && v->is_null())) {
    fail_missing(key);
    return nullptr;
  }
  return v;
}

const Value* RecordReader::optional_value(std::string_view key) {
  const Value* v = find(key);
  return v && !v->is_null() ? v : nullptr;
}

// An empty result means either an absent optional or a failure; only status() tells them apart.
template <typename T>
std::optional<T> RecordReader::read(std::string_view key, bool required, Result<T> (*reader)(const Value&)) {
  const Value* v = required ? required_value(key) : optional_value(key);
  if (!v) return std::nullopt;
  auto r = reader(*v);
  if (!r) {
    fail(key, r.error());
    return std::nullopt;
  }
  return std::move(r).take_value();
}

// The empty string stands in after a failure, so check status() before using it; the same goes for
// false below.
std::string RecordReader::required_string(std::string_view key) { return read(key, true, read_string).value_or(""); }
bool RecordReader::required_bool(std::string_view key) { return read(key, true, read_bool).value_or(false); }
std::optional<std::string> RecordReader::optional_string(std::string_view key) { return read(key, false, read_string); }
std::optional<bool> RecordReader::optional_bool(std::string_view key) { return read(key, false, read_bool); }

std::optional<std::vector<std::string>> RecordReader::optional_strings(std::string_view key) {
  const Value* v = optional_value(key);
  if (!v) return std::nullopt;
  if (!v->is_array()) {
    fail(key, "invalid type: " + describe_json(*v) + ", expected a sequence");
    return std::nullopt;
  }
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    // One element that is not a string, null included, fails the whole record. An empty array is a
    // value and gives an empty list, not nullopt.
    auto s = read_string(e);
    if (!s) {
      fail(key, s.error());
      return std::nullopt;
    }
    out.push_back(std::move(s).take_value());
  }
  return out;
}

}  // namespace nv
