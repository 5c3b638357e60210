#include "app/subsystems.hpp"
#include "files/restore.hpp"

namespace nv::files {

// KiteBin and the watched folders keep their commands in their own files.
void register_kitebin_commands(CommandTable& t);
void register_watch_commands(CommandTable& t);

void register_commands(CommandTable& t) {
  register_kitebin_commands(t);
  register_watch_commands(t);
}

void register_setup_steps(SetupSteps& s) {
  s.add({"watched folders", [](Context& ctx, const auto&) {
           load_saved_folders(ctx);
           restore_watched_folders(ctx);
         }});
}

}  // namespace nv::files
