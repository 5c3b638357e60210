#include "app/command_registry.hpp"

namespace nv::files {

void register_commands(CommandTable& /*t*/) {}

}  // namespace nv::files
