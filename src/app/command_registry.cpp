/*
 * Fills the command table from the five subsystems; a name registered twice throws during this.
 */
#include "app/command_registry.hpp"

namespace nv {

void register_all_commands(CommandTable& table) {
  shell::register_commands(table);
  backend::register_commands(table);
  agents::register_commands(table);
  inbox::register_commands(table);
  files::register_commands(table);
}

}  // namespace nv
