#include "app/command_registry.hpp"

namespace nv::agents {

void register_commands(CommandTable& /*t*/) {}

}  // namespace nv::agents
