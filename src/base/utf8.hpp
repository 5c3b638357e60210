#pragma once
// UTF-8 as the page, the service and the log need it: bytes from outside (file names, reply
// bodies, variables) checked, made valid, or cut without splitting a character.
#include <cstddef>
#include <string>
#include <string_view>

namespace nv {

bool is_valid_utf8(std::string_view text);

// Every maximal ill-formed subsequence becomes one U+FFFD (as browsers and ICU do).
std::string to_valid_utf8(std::string_view bytes);

// The code point at s[i] of valid UTF-8; advances i past it.
char32_t next_code_point(std::string_view s, size_t& i);

// The first `max_chars` characters of valid UTF-8 (never cutting one), and whether more followed.
struct Utf8Prefix {
  std::string_view text;
  bool truncated = false;
};
Utf8Prefix utf8_prefix(std::string_view text, size_t max_chars);

// At most `max_bytes` bytes of `text`, cut before a character that would not fit whole (file
// names have a limit in bytes).
std::string_view utf8_cut_bytes(std::string_view text, size_t max_bytes);

}  // namespace nv
