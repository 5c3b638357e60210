#pragma once
// Text helpers of the drop box: local paths are bytes, the page and the service speak UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace nv::files {

bool is_valid_utf8(std::string_view text);
// Every ill-formed sequence becomes U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// The first `count` characters (not bytes) of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t count);

// The last component of a path, as a path walker sees it (empty components and "." drop out);
// empty when there is none.
std::string_view last_component(std::string_view path);

// The last component of a path as the upload names it, made valid UTF-8; "file" when there is none (an empty
// path, "/", a path ending in "..").
std::string local_file_name(std::string_view path);

}  // namespace nv::files
