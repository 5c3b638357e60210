#include "app/dispatcher.hpp"

namespace nv::files {

void register_watch_commands(CommandTable& /*t*/) {}

}  // namespace nv::files
