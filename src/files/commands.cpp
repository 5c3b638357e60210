#include "app/command_registry.hpp"

namespace nv::files {

// KiteBin and the watched folders keep their commands in their own files.
void register_kitebin_commands(CommandTable& t);
void register_watch_commands(CommandTable& t);

void register_commands(CommandTable& t) {
  register_kitebin_commands(t);
  register_watch_commands(t);
}

}  // namespace nv::files
