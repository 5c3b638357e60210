/*
 * Builds the authenticated download request for one stored file and passes it, with a local folder
 * and file name, to download_and_open, whose result it returns.
 */
#include "files/kitebin_open.hpp"

#include "backend/http.hpp"
#include "base/errno_text.hpp"

namespace nv::files {

Result<shell::OpenFileResult> open_kitebin_file(Context& ctx, const std::string& id, const std::string& filename) {
  auto token = ctx.state.token();
  if (!token) return Err("not_authenticated");
  auto client = backend::client(ctx, *token);
  if (!client) return Err("Network error: " + client.error());
  auto segment = TRY(backend::path_segment("id", id));
  backend::HttpRequest request;
  request.url = backend::api_url(ctx, "/desktop/kitebin/files/" + segment + "/download");
  request.timeout = ctx.settings.timeouts.download;

  // The id is used in two forms: as a URL segment, where a refusal has already ended the command,
  // and here as a folder name.
  const std::string cleaned_id = shell::sanitize_path_id(id);
  std::vector<std::string> folder;
  if (!cleaned_id.empty()) folder.push_back(cleaned_id);  // an empty id writes into the folder itself
  return shell::download_and_open(ctx, *client, request, folder, shell::sanitize_file_name(filename), errno_text);
}

}  // namespace nv::files
