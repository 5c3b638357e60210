/*
 * Finds the last real component of a slash-separated path and makes an upload name of it.
 */
#include "files/kitebin_text.hpp"

#include "base/utf8.hpp"

namespace nv::files {

std::string_view last_component(std::string_view path) {
  std::string_view last;
  size_t start = 0;
  // The <= also covers the empty part after a trailing slash, which is skipped: "a/b/./" gives
  // "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    auto part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") last = part;
    start = slash + 1;
  }
  return last;
}

std::string local_file_name(std::string_view path) {
  auto last = last_component(path);
  if (last.empty() || last == "..") return "file";
  return to_valid_utf8(last);
}

}  // namespace nv::files
