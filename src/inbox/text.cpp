/*
 * Turns bytes of a declared charset into UTF-8 and trims Unicode white space from UTF-8 text.
 * charset_of takes the label out of a Content-Type value in the lower-case form that
 * decode_charset compares with. Other charsets go through UTF-16 with ICU, and a failure on that
 * route falls back to reading the bytes as UTF-8, so the caller gets text and no error.
 */
#include "inbox/text.hpp"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <memory>
#include <vector>

#include "base/ascii.hpp"
#include "base/owned.hpp"
#include "base/utf8.hpp"

namespace nv::inbox {

namespace {
bool is_cont(unsigned char c) { return (c & 0xC0) == 0x80; }

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

using Converter = Owned<UConverter, ucnv_close>;
}  // namespace

// The name must directly follow a ";" and optional blanks, and the first match wins: `text/html;
// Charset="UTF-8"` gives `utf-8`.
std::string charset_of(std::string_view content_type) {
  std::string lower = lower_ascii(content_type);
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
  if (charset.empty() || charset == "utf-8" || charset == "utf8") return to_valid_utf8(bytes);
  UErrorCode status = U_ZERO_ERROR;
  std::string name(charset);
  Converter conv(ucnv_open(name.c_str(), &status));
  if (U_FAILURE(status) || !conv) return to_valid_utf8(bytes);
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  // ICU calls do nothing when handed a failed status, so a callback that could not be set must not
  // stop the conversion.
  status = U_ZERO_ERROR;
  std::vector<UChar> wide(bytes.size() * 2 + 16);
  int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                            static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return to_valid_utf8(bytes);
  // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for two units.
  std::string out(static_cast<size_t>(n) * 3 + 4, '\0');
  int32_t len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, wide.data(), n, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return to_valid_utf8(bytes);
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
    // Steps back over continuation bytes to the start of the last character: for 61 C2 A0, start
    // moves from 2 to 1 and end becomes 1.
    size_t start = end - 1;
    while (start > begin && is_cont(static_cast<unsigned char>(text[start]))) --start;
    size_t probe = start;
    if (!is_white_space(next_code_point(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace nv::inbox
