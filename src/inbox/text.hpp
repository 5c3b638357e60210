#pragma once
// Text helpers for bytes from the service: charset decoding, Unicode trimming.
#include <cstddef>
#include <string>
#include <string_view>

namespace nv::inbox {

// Decodes bytes in the named charset (empty or unknown: UTF-8); malformed input becomes U+FFFD.
std::string decode_charset(std::string_view bytes, std::string_view charset);

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string charset_of(std::string_view content_type);

// Strips Unicode White_Space from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);

}  // namespace nv::inbox
