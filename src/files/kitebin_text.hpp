#pragma once
// Text helpers of the drop box: local paths are bytes, the page and the service speak UTF-8.
#include <cstddef>
#include <string>
#include <string_view>

namespace nv::files {

// The last component of a path, as a path walker sees it (empty components and "." drop out);
// empty when there is none.
std::string_view last_component(std::string_view path);

// The last component of a path as the upload names it, made valid UTF-8; "file" when there is none (an empty
// path, "/", a path ending in "..").
std::string local_file_name(std::string_view path);

}  // namespace nv::files
