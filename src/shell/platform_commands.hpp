#pragma once
// The platform's own commands that the page invokes by their full names
// ("plugin:dialog|open"). They run on the main thread after the capability gate; each
// answers through its responder, the file choosers once the user has chosen.
#include <string>
#include <vector>

#include "app/dispatcher.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/window.hpp"
#include "shell/event_hub.hpp"

namespace nv::shell {

struct PlatformFacilities {
  std::vector<std::string> launch_links;  // the app's links this launch was started with
  platform::Opener* opener = nullptr;
  platform::Dialogs* dialogs = nullptr;
  EventHub* events = nullptr;
  platform::WindowControl* window = nullptr;
};

// Only web and mail links leave the app for the user's browser or mail program.
bool is_openable_link(std::string_view url);

Result<platform::OpenDialogOptions> read_open_dialog_options(const Value& v);
Result<platform::SaveDialogOptions> read_save_dialog_options(const Value& v);

// A facility that is missing here leaves its commands out: granted ones then answer
// "not supported".
void add_deep_link_commands(PlatformTable& t, const PlatformFacilities& f);
void add_shell_open_commands(PlatformTable& t, const PlatformFacilities& f);
void add_dialog_commands(PlatformTable& t, const PlatformFacilities& f);
void add_notification_commands(PlatformTable& t, const PlatformFacilities& f);
void add_core_commands(PlatformTable& t, const PlatformFacilities& f);  // events and the window

}  // namespace nv::shell
