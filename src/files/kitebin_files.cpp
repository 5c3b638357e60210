/*
 * Turns each drop box command into one authenticated HTTP request and its reply into a typed
 * result. The commands all go through send_authed, which returns an error for a missing token, a
 * transport failure or a non-success status, so the code after it sees successful replies only.
 * Listing and share changes then check body_error before parsing, and report both kinds of failure
 * with the same decode text. Bulk deletion differs: after a success status it returns a count and
 * can no longer fail.
 */
#include "files/kitebin_files.hpp"

#include "backend/http.hpp"

namespace nv::files {

namespace {

const char* kDecodeFailure = "Parse error: error decoding response body";

// Sends one request with the shared client; errors are the command's texts up to the status.
Result<backend::HttpResponse> send_authed(Context& ctx, const std::string& method, const std::string& path,
                                          std::optional<std::string> body = std::nullopt) {
  auto token = ctx.state.token();
  if (!token) return Err("not_authenticated");
  auto client = backend::client(ctx, *token);
  if (!client) return Err("Network error: " + client.error());
  backend::HttpRequest request;
  request.method = method;
  request.url = backend::api_url(ctx, path);
  request.body = std::move(body);
  auto resp = backend::send(*client, request);
  if (!resp) return Err("Network error: " + resp.error());
  if (!resp->success()) return Err("API error: HTTP " + std::to_string(resp->status));
  // body_error is not checked here: single deletion ignores the body, and the other callers decide
  // for themselves what an unreadable one means.
  return resp;
}

// An id that path_segment refuses ends the command before a request is sent. The segment "a1" with
// rest "/share" gives "/desktop/kitebin/files/a1/share".
Result<std::string> file_path(const std::string& id, const char* rest = "") {
  return "/desktop/kitebin/files/" + TRY(backend::path_segment("id", id)) + rest;
}

// Does the work of both share commands, which differ only in the HTTP method. The changed entry
// must come back: the reader accepts a missing or null file as absent, but here it is an error.
Result<KitebinFileEntry> change_share(Context& ctx, const std::string& method, const std::string& id) {
  auto path = TRY(file_path(id, "/share"));
  auto resp = TRY(send_authed(ctx, method, path));
  if (resp.body_error) return Err(kDecodeFailure);
  auto reply = read_share_response(resp.body);
  if (!reply) return Err(kDecodeFailure);
  if (!reply->file) return Err("No file in response");
  return *reply->file;
}

}  // namespace

std::string kitebin_list_query(const KitebinListQuery& query) {
  std::string out;
  // Chooses "?" or "&" by whether out is still empty, so a skipped field leaves no stray
  // separator. The value is added as it stands, so text has to be encoded before the call.
  auto add = [&](const char* key, const std::string& value) {
    out += out.empty() ? "?" : "&";
    out += key;
    out += '=';
    out += value;
  };
  auto text = [&](const char* key, const std::optional<std::string>& value) {
    if (value && !value->empty()) add(key, backend::percent_encode(*value));
  };
  text("q", query.q);
  text("type", query.file_type);
  text("dateFrom", query.date_from);
  text("dateTo", query.date_to);
  text("projectId", query.project_id);
  if (query.limit) add("limit", std::to_string(*query.limit));
  // With q "cat", an empty type, limit 0 and offset 0 the result is "?q=cat&limit=0".
  if (query.offset && *query.offset != 0) add("offset", std::to_string(*query.offset));
  return out;
}

Result<KitebinListResult> list_kitebin_files(Context& ctx, const KitebinListQuery& query) {
  auto resp = TRY(send_authed(ctx, "GET", "/desktop/kitebin/files" + kitebin_list_query(query)));
  if (resp.body_error) return Err(kDecodeFailure);
  auto reply = read_list_response(resp.body);
  if (!reply) return Err(kDecodeFailure);
  KitebinListResult result;
  if (reply->files) result.files = std::move(*reply->files);
  // Counted from result.files, because the reply's own list has been moved from by now.
  result.total = reply->total.value_or(static_cast<int64_t>(result.files.size()));
  return result;
}

Result<KitebinFileEntry> share_kitebin_file(Context& ctx, const std::string& id) {
  return change_share(ctx, "POST", id);
}

Result<KitebinFileEntry> unshare_kitebin_file(Context& ctx, const std::string& id) {
  return change_share(ctx, "DELETE", id);
}

Result<int64_t> unshare_all_kitebin_files(Context& ctx) {
  auto resp = TRY(send_authed(ctx, "POST", "/desktop/kitebin/share/disable-all"));
  if (resp.body_error) return Err(kDecodeFailure);
  auto reply = read_disable_all_response(resp.body);
  if (!reply) return Err(kDecodeFailure);
  return reply->disabled;
}

// Only the status counts: success is reported even when the reply's body is unreadable.
Result<void> delete_kitebin_file(Context& ctx, const std::string& id) {
  auto path = TRY(file_path(id));
  TRY(send_authed(ctx, "DELETE", path));
  return {};
}

// Unset filters are sent as empty texts, so the four keys are present in every body.
Json kitebin_delete_body(const KitebinDeleteFilter& filter) {
  Json f = Json::object();
  f["dateFrom"] = filter.date_from.value_or("");
  f["dateTo"] = filter.date_to.value_or("");
  f["q"] = filter.q.value_or("");
  f["type"] = filter.file_type.value_or("");
  return Json{{"filter", f}};
}

Result<uint32_t> bulk_delete_kitebin_files_matching(Context& ctx, const KitebinDeleteFilter& filter) {
  auto resp = TRY(send_authed(ctx, "DELETE", "/desktop/kitebin/files", dump(kitebin_delete_body(filter))));
  // A success is final: an unreadable body or an odd count just means nothing to report.
  if (resp.body_error) return 0u;
  auto body = parse_lenient(resp.body);
  if (!body || !body->is_object()) return 0u;
  auto it = body->find("deleted");
  if (it == body->end()) return 0u;
  if (it->is_number_unsigned()) return static_cast<uint32_t>(it->get<uint64_t>());
  // Signed counts are tested apart from unsigned ones; a negative, fractional or text count ends
  // in the 0 below.
  if (it->is_number_integer() && it->get<int64_t>() >= 0) return static_cast<uint32_t>(it->get<int64_t>());
  return 0u;
}

}  // namespace nv::files
