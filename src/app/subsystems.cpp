/*
 * Calls the subsystems' registrations in a fixed order; set-up steps run in the order they are
 * added, so shell's come before those of files.
 */
#include "app/subsystems.hpp"

namespace nv {

void register_all_commands(CommandTable& table) {
  shell::register_commands(table);
  backend::register_commands(table);
  agents::register_commands(table);
  inbox::register_commands(table);
  files::register_commands(table);
}

void register_all_setup_steps(SetupSteps& steps) {
  shell::register_setup_steps(steps);
  files::register_setup_steps(steps);
}

}  // namespace nv
