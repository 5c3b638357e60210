// The files subsystem's commands and set-up step: the KiteBin drop box, the watched folders
// and the file-manager action.
#include "app/command.hpp"
#include "app/subsystems.hpp"
#include "files/finder_action.hpp"
#include "files/kitebin_files.hpp"
#include "files/kitebin_open.hpp"
#include "files/kitebin_upload.hpp"
#include "files/restore.hpp"
#include "files/watch_commands.hpp"

namespace nv::files {

namespace {
using Text = std::optional<std::string>;
using Count = std::optional<uint32_t>;

// Each entry ties a command name to the argument names it reads and to the function that runs it.
// The names are plain strings, so the compiler will not notice when a caller uses a different
// spelling.
void register_kitebin_commands(CommandTable& t) {
  // An upload of many large files can run for many minutes: it parks while its bytes go out.
  t.add(command("upload_to_kitebin", Runs::OnPool, fields(arg<std::vector<std::string>>("paths")), upload_to_kitebin));
  // The fields reach the lambda by position, so both lists must keep the same order. The first
  // five are all optional text: swapping dateFrom and dateTo in one list alone would still compile
  // and would exchange the two bounds.
  t.add(command("list_kitebin_files", Runs::OnPool,
                fields(optional_arg<std::string>("q"), optional_arg<std::string>("fileType"),
                       optional_arg<std::string>("dateFrom"), optional_arg<std::string>("dateTo"),
                       optional_arg<std::string>("projectId"), optional_arg<uint32_t>("limit"),
                       optional_arg<uint32_t>("offset")),
                [](Context& ctx, Text q, Text type, Text from, Text to, Text project, Count limit, Count offset) {
                  // Gathers the separate arguments into the one query that list_kitebin_files
                  // takes. Designated initializers must follow the order in which the struct
                  // declares its members.
                  return list_kitebin_files(ctx, {.q = q,
                                                  .file_type = type,
                                                  .date_from = from,
                                                  .date_to = to,
                                                  .project_id = project,
                                                  .limit = limit,
                                                  .offset = offset});
                }));
  // Both arguments are strings, so id has to stay ahead of filename to match the handler's
  // parameters.
  t.add(command("open_kitebin_file", Runs::OnPool, fields(arg<std::string>("id"), arg<std::string>("filename")),
                open_kitebin_file));
  t.add(command("share_kitebin_file", Runs::OnPool, fields(arg<std::string>("id")), share_kitebin_file));
  t.add(command("unshare_kitebin_file", Runs::OnPool, fields(arg<std::string>("id")), unshare_kitebin_file));
  t.add(command("unshare_all_kitebin_files", Runs::OnPool, unshare_all_kitebin_files));
  t.add(command("delete_kitebin_file", Runs::OnPool, fields(arg<std::string>("id")), delete_kitebin_file));
  // Takes the same four filters as the listing but no project, limit or offset, so a listing
  // narrowed by those can show fewer files than the same filters would match here.
  t.add(command("bulk_delete_kitebin_files_matching", Runs::OnPool,
                fields(optional_arg<std::string>("q"), optional_arg<std::string>("fileType"),
                       optional_arg<std::string>("dateFrom"), optional_arg<std::string>("dateTo")),
                [](Context& ctx, Text q, Text type, Text from, Text to) {
                  // An argument that was left out is passed on as an empty optional, not as an
                  // empty string, and it is the callee that decides what a filter with nothing set
                  // matches.
                  return bulk_delete_kitebin_files_matching(ctx, {.q = q,
                                                                  .file_type = type,
                                                                  .date_from = from,
                                                                  .date_to = to});
                }));
}
}  // namespace

void register_commands(CommandTable& t) {
  register_kitebin_commands(t);
  t.add(command("install_finder_action", Runs::OnPool, install_finder_action));
  t.add(command("uninstall_finder_action", Runs::OnPool, uninstall_finder_action));
  t.add(command("check_finder_action_installed", Runs::OnPool, check_finder_action_installed));
  // The request is read by read_watched_folder instead of by a plain type, so the rules for its
  // shape belong in that function.
  t.add(command("watch_folder", Runs::OnCaller, fields(arg("req", read_watched_folder)), watch_folder));
  t.add(command("unwatch_folder", Runs::OnCaller, fields(arg<std::string>("path")), unwatch_folder));
  t.add(command("get_watched_folders", Runs::OnCaller, get_watched_folders));
}

// The two calls keep this order because the saved list has to be loaded before watches can be
// restored from it. The step returns nothing, so it has no result through which to report a
// failure.
void register_setup_steps(SetupSteps& s) {
  s.add({"watched folders", [](Context& ctx, const auto&) {
           load_saved_folders(ctx);
           restore_watched_folders(ctx);
         }});
}

}  // namespace nv::files
