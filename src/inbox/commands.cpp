#include "app/command_registry.hpp"

namespace nv::inbox {

void register_commands(CommandTable& /*t*/) {}

}  // namespace nv::inbox
