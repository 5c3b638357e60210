#pragma once
// Text helpers for bytes from the service: lossy UTF-8, charset decoding, Unicode trimming.
#include <cstddef>
#include <string>
#include <string_view>

namespace nv::inbox {

// UTF-8 with every maximal invalid subsequence replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

// Decodes bytes in the named charset (empty or unknown: UTF-8); malformed input becomes U+FFFD.
std::string decode_charset(std::string_view bytes, std::string_view charset);

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
std::string charset_of(std::string_view content_type);

// Strips Unicode White_Space from both ends of valid UTF-8.
std::string_view trim_unicode(std::string_view text);

// The first `max_chars` characters of valid UTF-8 (never cutting one), and whether more followed.
struct Prefix {
  std::string_view text;
  bool truncated = false;
};
Prefix utf8_prefix(std::string_view text, size_t max_chars);

}  // namespace nv::inbox
