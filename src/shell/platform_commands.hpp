#pragma once
// The bodies of the platform's own commands that the page invokes by their full names
// ("plugin:dialog|open"); shell/commands.cpp registers them with their capability. A service
// missing here makes its commands answer "{name} is not supported on this platform".
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "platform/dialogs.hpp"

namespace nv::shell {

Result<platform::OpenDialogOptions> read_open_dialog_options(const Value& v);
Result<platform::SaveDialogOptions> read_save_dialog_options(const Value& v);

// The app's links this launch was started with; null when there were none.
Value current_deep_links(const Context& ctx);
Result<void> open_link(Context& ctx, const std::string& url);
// A link the page's window must not load itself goes to the user's browser; failures are logged.
void open_in_browser(Context& ctx, const std::string& url);
// Wait for the user: one path, a list (multiple) or null when cancelled.
Result<Value> choose_files(Context& ctx, const platform::OpenDialogOptions& options);
Result<Value> choose_save_path(Context& ctx, const platform::SaveDialogOptions& options);
// The page's window; on the main thread.
Result<uint64_t> listen_to_event(Context& ctx, const std::string& event);
Result<void> unlisten_event(Context& ctx, const std::string& event, uint64_t id);
Result<void> start_dragging(Context& ctx);
Result<void> toggle_maximize(Context& ctx);

}  // namespace nv::shell
