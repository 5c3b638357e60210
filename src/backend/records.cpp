/*
 * Cuts an exception text after its first "] ", or returns it unchanged when untagged.
 */
#include "backend/records.hpp"

namespace nv::backend {

std::string parse_reason(const std::string& what) {
  if (what.rfind("[json.exception.", 0) == 0)
    if (auto end = what.find("] "); end != std::string::npos) return what.substr(end + 2);
  return what;
}

}  // namespace nv::backend
