// The pass-through path guard and the ids put into request paths. Properties: a path a family
// accepts stays inside that family however a URL parser reads it (dot segments removed, encoded
// dots and backslashes read as what they stand for), and none holds a control character; an id
// becomes exactly one non-empty path segment that decodes back to the id, or is refused when it
// is empty or would be read as a step.
#include <algorithm>

#include "backend/http.hpp"
#include "backend/passthrough.hpp"
#include "base/ascii.hpp"
#include "fuzz_support.hpp"

namespace nv::fuzz {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower_ascii(c);
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string percent_decoded(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The path as a lenient URL parser reaches it: the part before the query and fragment,
// backslashes as slashes, "%2e" as a dot, then dot segments removed.
std::string as_resolved(std::string_view path) {
  path = path.substr(0, path.find_first_of("?#"));
  std::string read;
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c == '\\') c = '/';
    if (c == '%' && i + 2 < path.size() && path[i + 1] == '2' && lower_ascii(path[i + 2]) == 'e') {
      read += '.';
      i += 2;
      continue;
    }
    read += c;
  }
  std::vector<std::string> segments;
  size_t start = 1;
  for (size_t i = 1; i <= read.size(); ++i) {
    if (i < read.size() && read[i] != '/') continue;
    std::string segment = read.substr(start, i - start);
    const bool last = i == read.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (segment == ".") {
      if (last) segments.emplace_back();
    } else {
      segments.push_back(segment);
    }
    start = i + 1;
  }
  std::string out;
  for (const auto& s : segments) out += "/" + s;
  return out.empty() ? "/" : out;
}

bool within(const std::string& resolved, const backend::AllowedPath& allowed) {
  const std::string base(allowed.path);
  if (resolved == base) return true;
  return allowed.form == backend::PathForm::Subtree && resolved.rfind(base + "/", 0) == 0;
}

// A standard URL parser drops tabs and line breaks, so ".<TAB>." can become a step: such a path
// is refused whole.
bool has_control_characters(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

void check_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return;
  const bool control = has_control_characters(path);
  const std::string resolved = as_resolved(path);
  for (const auto& family : backend::proxy_families()) {
    if (!backend::check_proxy_path(path, family.paths, family.refusal)) continue;
    FUZZ_CHECK(!control, "a path with a control character is refused");
    bool ok = std::any_of(family.paths.begin(), family.paths.end(),
                          [&](const backend::AllowedPath& a) { return within(resolved, a); });
    FUZZ_CHECK(ok, "an accepted path stays inside its family");
  }
}

void check_id(const std::string& id) {
  auto segment = backend::path_segment("id", id);
  // An empty id would leave "//", which a server that merges slashes reads as another path.
  FUZZ_CHECK(segment.ok() == (!id.empty() && id != "." && id != ".."),
             "only the empty id and the ids read as steps are refused");
  if (!segment) return;
  FUZZ_CHECK(segment->find('/') == std::string::npos && segment->find('\\') == std::string::npos &&
                 segment->find('?') == std::string::npos && segment->find('#') == std::string::npos,
             "an id is one path segment");
  FUZZ_CHECK(percent_decoded(*segment) == id, "an id decodes back to itself");
  FUZZ_CHECK(as_resolved("/files/" + *segment + "/x") == "/files/" + *segment + "/x", "an id is no step");
}

}  // namespace
}  // namespace nv::fuzz

// The input is a path for every family, and also an id.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv::fuzz;
  std::string_view text = text_of(data, size);
  check_path(text);
  check_id(std::string(text));
  return 0;
}
