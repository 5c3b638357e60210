/*
 * Escapes text byte by byte in one pass, without checking for valid UTF-8.
 */
#include "base/quote.hpp"

#include <cstdio>

namespace nv {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Unsigned, or bytes from 0x80 up could turn negative and be escaped as control bytes.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace nv
