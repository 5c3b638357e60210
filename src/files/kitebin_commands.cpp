#include "app/dispatcher.hpp"

namespace nv::files {

void register_kitebin_commands(CommandTable& /*t*/) {}

}  // namespace nv::files
