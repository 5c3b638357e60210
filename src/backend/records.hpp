#pragma once
// Reading records from JSON the way the page and the service send them: an object by key, or
// an array holding the values in declared order. Texts follow the JSON reader's wording.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::backend {

struct FieldSpec {
  const char* key;
  bool required;
};

// One pointer per field, in declared order; null when the field is absent. Refuses a value
// that is neither object nor array, a missing required key, and an array of the wrong length.
Result<std::vector<const Value*>> record_fields(const Value& v, std::string_view record,
                                                std::initializer_list<FieldSpec> fields);

// A field read as a string; an absent field is refused with "missing field".
Result<std::string> string_field(const Value* v, const char* key);
Result<bool> bool_field(const Value* v, const char* key);
// An optional string: absent or null gives nullopt.
Result<std::optional<std::string>> optional_string_field(const Value* v);
Result<std::optional<bool>> optional_bool_field(const Value* v);

// The JSON reader's text without the library's "[json.exception...]" prefix.
std::string parse_reason(const std::string& what);

}  // namespace nv::backend
