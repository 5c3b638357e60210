#pragma once
#include <string>
#include <string_view>

namespace nv {

// Text in double quotes as a debug print writes it, for a log line: quotes, backslashes, tabs
// and line breaks escaped, every other control byte as \u{..}; nothing can forge a new line.
std::string debug_quoted(std::string_view text);

}  // namespace nv
