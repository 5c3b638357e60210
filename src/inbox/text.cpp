#include "inbox/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <vector>

namespace nv::inbox {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid sequence starting at s[i], or 0 with `bad` = bytes of the maximal invalid
// subpart to replace (Unicode's "best practice", as browsers and most runtimes do).
size_t valid_sequence(std::string_view s, size_t i, size_t& bad) {
  auto b = [&](size_t k) -> unsigned char { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = s.size() - i;
  bad = 1;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    if (n >= 2 && is_cont(b(i + 1))) return 2;
    return 0;
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 2) return 0;
    unsigned char c1 = b(i + 1);
    unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
    if (c1 < lo || c1 > hi) return 0;
    bad = 2;
    if (n >= 3 && is_cont(b(i + 2))) return 3;
    return 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 2) return 0;
    unsigned char c1 = b(i + 1);
    unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
    if (c1 < lo || c1 > hi) return 0;
    bad = 2;
    if (n < 3 || !is_cont(b(i + 2))) return 0;
    bad = 3;
    if (n >= 4 && is_cont(b(i + 3))) return 4;
    return 0;
  }
  return 0;
}

// Decodes one code point of valid UTF-8 at s[i]; advances i.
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

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII at once: the common case for event data.
    size_t run = i;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    out.append(bytes.data() + i, run - i);
    i = run;
    if (i >= bytes.size()) break;
    size_t bad = 1;
    size_t len = valid_sequence(bytes, i, bad);
    if (len) {
      out.append(bytes.data() + i, len);
      i += len;
    } else {
      out += kReplacement;
      i += bad;
    }
  }
  return out;
}

std::string charset_of(std::string_view content_type) {
  std::string lower(content_type);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  size_t pos = 0;
  while ((pos = lower.find(';', pos)) != std::string::npos) {
    ++pos;
    size_t start = lower.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    if (lower.compare(start, 8, "charset=") != 0) continue;
    std::string value = lower.substr(start + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::string decode_charset(std::string_view bytes, std::string_view charset) {
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return decode_utf8_lossy(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::string name(charset);
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !conv) return decode_utf8_lossy(bytes);
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  status = U_ZERO_ERROR;
  std::vector<UChar> wide(bytes.size() * 2 + 16);
  int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return decode_utf8_lossy(bytes);
  std::string out(static_cast<size_t>(n) * 3 + 4, '\0');
  int32_t len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, wide.data(), n, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return decode_utf8_lossy(bytes);
  out.resize(static_cast<size_t>(len));
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;
    while (start > begin && is_cont(static_cast<unsigned char>(text[start]))) --start;
    size_t probe = start;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

Prefix utf8_prefix(std::string_view text, size_t max_chars) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < max_chars) {
    next_code_point(text, i);
    ++count;
  }
  return Prefix{text.substr(0, i), i < text.size()};
}

}  // namespace nv::inbox
