#include "base/utf8.hpp"

#include <algorithm>

namespace nv {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s`, or 0 when it is ill-formed; on 0,
// `bad` is the length of its maximal ill-formed prefix (at least 1).
size_t sequence_length(std::string_view s, size_t& bad) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  bad = 1;
  if (c < 0x80) return 1;
  size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) need = 1;
  else if (c == 0xE0) need = 2, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC) need = 2;
  else if (c == 0xED) need = 2, hi = 0x9F;  // no surrogates
  else if (c >= 0xEE && c <= 0xEF) need = 2;
  else if (c == 0xF0) need = 3, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3) need = 3;
  else if (c == 0xF4) need = 3, hi = 0x8F;  // nothing above U+10FFFF
  else return 0;
  for (size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return 0;
    unsigned char x = b(i);
    if (x < (i == 1 ? lo : 0x80) || x > (i == 1 ? hi : 0xBF)) return 0;
    bad = i + 1;
  }
  return need + 1;
}
}  // namespace

bool is_valid_utf8(std::string_view text) {
  size_t i = 0, bad = 0;
  while (i < text.size()) {
    size_t n = sequence_length(text.substr(i), bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0, bad = 0;
  while (i < bytes.size()) {
    // Runs of ASCII at once: the common case.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= bytes.size()) break;
    size_t n = sequence_length(bytes.substr(i), bad);
    if (n == 0) {
      out += kReplacement;
      i += bad;
    } else {
      out.append(bytes.data() + i, n);
      i += n;
    }
  }
  return out;
}

char32_t next_code_point(std::string_view s, size_t& i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  char32_t cp;
  size_t len;
  if (c < 0x80) cp = c, len = 1;
  else if (c < 0xE0) cp = ((c & 0x1F) << 6) | cont(1), len = 2;
  else if (c < 0xF0) cp = ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2), len = 3;
  else cp = ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3), len = 4;
  i += std::min(len, s.size() - i);
  return cp;
}

Utf8Prefix utf8_prefix(std::string_view text, size_t max_chars) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    next_code_point(text, i);
    ++count;
  }
  return Utf8Prefix{text.substr(0, i), i < text.size()};
}

std::string_view utf8_cut_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  // Back off the continuation bytes of a character that the cut would split.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace nv
