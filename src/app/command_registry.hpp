#pragma once
// Each subsystem registers its own commands; the dispatcher never lists them itself.
#include "app/dispatcher.hpp"

namespace nv {
namespace shell { void register_commands(CommandTable& t); }
namespace backend { void register_commands(CommandTable& t); }
namespace agents { void register_commands(CommandTable& t); }
namespace inbox { void register_commands(CommandTable& t); }
namespace files { void register_commands(CommandTable& t); }
}  // namespace nv
