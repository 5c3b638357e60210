/*
 * Parses the service's JSON replies into typed records, or returns the first error met. The four
 * response readers start with reply_object, which insists on a JSON object, and then fetch their
 * fields through the helpers above them. File entries are read by read_file_entry, whether they
 * come in a list or alone. TRY passes an error straight up, so one bad entry fails the whole
 * reply; a malformed project is the exception and is dropped.
 */
#include "files/kitebin_records.hpp"

#include <charconv>
#include <limits>

namespace nv::files {

namespace {

Error expected_struct(const Value& v, const char* record) {
  return Err("invalid type: " + describe_json(v) + ", expected struct " + record);
}

Error missing(const char* key) { return Err(std::string("missing field `") + key + "`"); }

// Returns null only for a missing key. A JSON null gives a valid pointer to a null value, so
// callers can tell the two apart. The pointer refers into obj and must not outlive it.
const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// A missing key and null both read as absent.
template <typename T>
Result<std::optional<T>> optional_field(const Value& obj, const char* key, Result<T> (*reader)(const Value&)) {
  const Value* v = member(obj, key);
  if (!v || v->is_null()) return std::optional<T>{};
  auto r = TRY(reader(*v));
  return std::optional<T>{std::move(r)};
}

// Checks presence and type only: false is a readable value and is stored in the record like true.
Result<bool> required_ok(const Value& obj) {
  const Value* v = member(obj, "ok");
  if (!v) return missing("ok");
  return read_bool(*v);
}

// Keeps "no list" (missing or null) apart from an empty array, which gives a vector of size 0. An
// error in one entry discards those read before it.
Result<std::optional<std::vector<KitebinFileEntry>>> optional_entries(const Value& obj) {
  const Value* v = member(obj, "files");
  if (!v || v->is_null()) return std::optional<std::vector<KitebinFileEntry>>{};
  if (!v->is_array()) return Err("invalid type: " + describe_json(*v) + ", expected a sequence");
  std::vector<KitebinFileEntry> out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto entry = TRY(read_file_entry(e));
    out.push_back(std::move(entry));
  }
  return std::optional<std::vector<KitebinFileEntry>>{std::move(out)};
}

// Read leniently: a project in a shape other than {id, name} is left out rather than making
// the whole listing unreadable.
std::optional<KitebinFileProject> read_project(const Value& entry) {
  const Value* p = member(entry, "project");
  if (!p || !p->is_object()) return std::nullopt;
  const Value* id = member(*p, "id");
  // is_string has to come before get_ref, which throws on a value of another type.
  if (!id || !id->is_string() || id->get_ref<const std::string&>().empty()) return std::nullopt;
  const Value* name = member(*p, "name");
  // Only the id is required: {"id":"p1","name":null} gives a project with id "p1" and an empty
  // name.
  return KitebinFileProject{id->get<std::string>(), name && name->is_string() ? name->get<std::string>() : ""};
}

Result<Value> reply_object(std::string_view body, const char* record) {
  auto v = TRY(parse_strict(body));
  if (!v.is_object()) return expected_struct(v, record);
  return v;
}

}  // namespace

Result<std::optional<int64_t>> deser_i64_or_string(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return std::optional<int64_t>{};
    case Value::value_t::number_integer: return std::optional<int64_t>{v.get<int64_t>()};
    case Value::value_t::number_unsigned: {
      auto n = v.get<uint64_t>();
      // 9223372036854775807 is the largest value to pass; one more would turn negative in the cast
      // below.
      if (n > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return Err("i64 overflow");
      return std::optional<int64_t>{static_cast<int64_t>(n)};
    }
    case Value::value_t::number_float: return Err("i64 overflow");  // 12.0 and 1e3 included
    case Value::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      std::string_view digits = s;
      bool negative = false;
      // The sign is taken off by hand because std::from_chars accepts a minus but not a plus: "+7"
      // is parsed as "7".
      if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
      }
      // Starts as false for an empty text or a lone sign, which the loop alone would let through.
      // A space, a dot or a second sign makes it false in the loop.
      bool all_digits = !digits.empty();
      for (char c : digits) all_digits = all_digits && c >= '0' && c <= '9';
      if (all_digits) {
        // Parse with the sign so that the most negative value fits.
        std::string text = (negative ? "-" : "") + std::string(digits);
        int64_t n = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
        // from_chars reports a number out of range through ec, so "9223372036854775808" ends in
        // the same error as plain words, while "-9223372036854775808" is accepted.
        if (ec == std::errc() && end == text.data() + text.size()) return std::optional<int64_t>{n};
      }
      return Err("cannot parse '" + s + "' as i64");
    }
    default: return Err("unexpected type for i64 field: " + describe_json(v));
  }
}

Result<KitebinFileEntry> read_file_entry(const Value& v) {
  if (!v.is_object()) return expected_struct(v, "KitebinFileEntry");
  KitebinFileEntry e;
  struct Text {
    const char* key;
    std::optional<std::string> KitebinFileEntry::*slot;
  };
  // Pairs each key with a pointer to the member it fills, so one loop reads the plain text fields.
  // A new text field needs a row here besides its member.
  static const Text texts[] = {{"id", &KitebinFileEntry::id},
                               {"filename", &KitebinFileEntry::filename},
                               {"file_size_formatted", &KitebinFileEntry::file_size_formatted},
                               {"mime_type", &KitebinFileEntry::mime_type},
                               {"created_at", &KitebinFileEntry::created_at},
                               {"share_url", &KitebinFileEntry::share_url},
                               {"shared_at", &KitebinFileEntry::shared_at}};
  for (const auto& t : texts) {
    // The dot binds tighter than .*, so this assigns to e.*(t.slot). Missing and null leave the
    // member empty; another wrong type fails the entry.
    e.*t.slot = TRY(optional_field<std::string>(v, t.key, read_string));
  }
  e.is_public = TRY(optional_field<bool>(v, "is_public", read_bool));

  // Looked up by hand because the key is required although its value may be null:
  // {"file_size":null} is readable, {} is not.
  const Value* size = member(v, "file_size");
  if (!size) return missing("file_size");
  e.file_size = TRY(deser_i64_or_string(*size));
  e.project = read_project(v);
  return e;
}

Result<KitebinUploadResponse> read_upload_response(std::string_view body) {
  auto v = TRY(reply_object(body, "KitebinUploadResponse"));
  KitebinUploadResponse r;
  r.ok = TRY(required_ok(v));
  r.files = TRY(optional_entries(v));
  return r;
}

Result<KitebinListResponse> read_list_response(std::string_view body) {
  auto v = TRY(reply_object(body, "KitebinListResponse"));
  KitebinListResponse r;
  r.ok = TRY(required_ok(v));
  r.files = TRY(optional_entries(v));
  // Unlike a file size, the total is a plain integer only.
  r.total = TRY(optional_field<int64_t>(v, "total", read_i64));
  return r;
}

Result<KitebinShareResponse> read_share_response(std::string_view body) {
  auto v = TRY(reply_object(body, "KitebinShareResponse"));
  KitebinShareResponse r;
  r.ok = TRY(required_ok(v));
  // A missing or null file is no error at this level; the caller decides whether it needs one.
  if (const Value* f = member(v, "file"); f && !f->is_null()) {
    r.file = TRY(read_file_entry(*f));
  }
  return r;
}

Result<KitebinDisableAllResponse> read_disable_all_response(std::string_view body) {
  auto v = TRY(reply_object(body, "KitebinDisableAllResponse"));
  KitebinDisableAllResponse r;
  r.ok = TRY(required_ok(v));
  // A missing count is 0, but a null one is refused.
  if (const Value* d = member(v, "disabled")) {
    r.disabled = TRY(read_i64(*d));
  }
  return r;
}

}  // namespace nv::files
