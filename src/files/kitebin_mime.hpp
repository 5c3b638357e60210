#pragma once
// Content types of uploads, from a built-in table keyed by the last extension. Built in, not
// the system's MIME database: that one names "archive.tar.gz" a compressed tar and differs
// from machine to machine, while the service expects the same type for the same name.
#include <optional>
#include <string>
#include <string_view>

namespace nv::files {

// The text after the last "." of a file name; none when the only "." is the first character
// (".env") or there is no "." at all.
std::optional<std::string_view> file_extension(std::string_view name);

// The type for the name's extension, compared without regard to case;
// "application/octet-stream" when there is none, it is not UTF-8 or the table lacks it.
std::string guess_mime_type(std::string_view name);

}  // namespace nv::files
