#include "app/command_registry.hpp"

namespace nv::backend {

void register_commands(CommandTable& /*t*/) {}

}  // namespace nv::backend
