#include "backend/records.hpp"

namespace nv::backend {

Result<std::vector<const Value*>> record_fields(const Value& v, std::string_view record,
                                                std::initializer_list<FieldSpec> fields) {
  std::vector<const Value*> out;
  out.reserve(fields.size());
  if (v.is_object()) {
    for (const auto& f : fields) {
      auto it = v.find(f.key);
      if (it == v.end()) {
        if (f.required) return Err(std::string("missing field `") + f.key + "`");
        out.push_back(nullptr);
      } else {
        out.push_back(&*it);
      }
    }
    return out;
  }
  if (v.is_array()) {
    size_t required = 0;
    for (const auto& f : fields)
      if (f.required) ++required;
    if (v.size() < required)
      return Err("invalid length " + std::to_string(v.size()) + ", expected struct " + std::string(record) + " with " +
                 std::to_string(fields.size()) + " elements");
    if (v.size() > fields.size())
      return Err("invalid length " + std::to_string(v.size()) + ", expected fewer elements in array");
    for (size_t i = 0; i < fields.size(); ++i) out.push_back(i < v.size() ? &v[i] : nullptr);
    return out;
  }
  return Err("invalid type: " + describe_json(v) + ", expected struct " + std::string(record));
}

Result<std::string> string_field(const Value* v, const char* key) {
  if (!v) return Err(std::string("missing field `") + key + "`");
  return read_string(*v);
}

Result<bool> bool_field(const Value* v, const char* key) {
  if (!v) return Err(std::string("missing field `") + key + "`");
  return read_bool(*v);
}

Result<std::optional<std::string>> optional_string_field(const Value* v) {
  if (!v || v->is_null()) return std::optional<std::string>{};
  auto s = TRY(read_string(*v));
  return std::optional<std::string>{std::move(s)};
}

Result<std::optional<bool>> optional_bool_field(const Value* v) {
  if (!v || v->is_null()) return std::optional<bool>{};
  auto b = TRY(read_bool(*v));
  return std::optional<bool>{b};
}

std::string parse_reason(const std::string& what) {
  if (what.rfind("[json.exception.", 0) == 0)
    if (auto end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
  return what;
}

}  // namespace nv::backend
