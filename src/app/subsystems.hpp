#pragma once
// Each subsystem registers its own commands and set-up steps (in its commands.cpp); the
// dispatcher and start-up never list them themselves.
#include "app/dispatcher.hpp"
#include "app/setup_steps.hpp"

namespace nv {
namespace shell {
void register_commands(CommandTable& t);
void register_setup_steps(SetupSteps& s);
}  // namespace shell
namespace backend {
void register_commands(CommandTable& t);
}
namespace agents {
void register_commands(CommandTable& t);
}
namespace inbox {
void register_commands(CommandTable& t);
}
namespace files {
void register_commands(CommandTable& t);
void register_setup_steps(SetupSteps& s);
}  // namespace files
}  // namespace nv
