#pragma once
// Which links leave the app: the window's navigation and the page's open command decide alike.
#include <string_view>

#include "base/ascii.hpp"

namespace nv {

// Only web and mail links leave the app, for the user's browser or mail program: http and https
// with something after "//", mailto with an address (the scheme in any case).
constexpr bool is_openable_link(std::string_view url) {
  for (std::string_view prefix : {"https://", "http://", "mailto:"})
    if (starts_with_ignoring_case(url, prefix)) return url.size() > prefix.size();
  return false;
}

}  // namespace nv
