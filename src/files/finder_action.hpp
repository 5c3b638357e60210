#pragma once
// The file-manager action: installed for the user from the program's resources, removed, and
// asked after. On this desktop it is a desktop entry (see platform/desktop_entries.hpp).
#include "app/context.hpp"
#include "app/json.hpp"

namespace nv::files {

Result<Value> install_finder_action(Context& ctx);
Result<Value> uninstall_finder_action(Context& ctx);
Result<Value> check_finder_action_installed(Context& ctx);

}  // namespace nv::files
