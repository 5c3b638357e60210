/*
 * Lists the apps a user can connect through the service's composio routes, and connects,
 * disconnects or renames them. Each operation first requires a session, then makes one call and
 * checks its HTTP status; TRY returns the first error to the caller. The list goes through
 * toolkits_of_reply, which reads toolkits and the accounts nested in them into records, while the
 * details are passed on as a plain value. The three operations that change something build their
 * failure message with change_failure and a fallback text.
 */
#include "agents/connections.hpp"

#include "agents/service.hpp"

namespace nv::agents {

// Only the id is required. Fields are read one after another without a check, as the reader
// remembers a failure until its status is asked for.
Result<ComposioConnectedAccount> read_connected_account(const Value& v) {
  RecordReader r(v, "ComposioConnectedAccount",
                 {"id", "toolkitSlug", "toolkitName", "toolkitLogoUrl", "status", "connectedAt", "displayLabel"},
                 kAgentRecords);
  ComposioConnectedAccount a;
  a.id = r.required_string("id");
  a.toolkit_slug = r.optional_string("toolkitSlug");
  a.toolkit_name = r.optional_string("toolkitName");
  a.toolkit_logo_url = r.optional_string("toolkitLogoUrl");
  a.status = r.optional_string("status");
  a.connected_at = r.optional_string("connectedAt");
  a.display_label = r.optional_string("displayLabel");
  // This is the reader's own outcome, not the account's "status" field. It must come before the
  // return, or a half-filled record would pass as a good one.
  TRY(r.status());
  return a;
}

Result<ComposioToolkit> read_toolkit(const Value& v) {
  RecordReader r(v, "ComposioToolkit", {"slug", "name", "logo", "description", "isConnected", "connectedAccounts"},
                 kAgentRecords);
  ComposioToolkit t;
  t.slug = r.required_string("slug");
  t.name = r.optional_string("name");
  t.logo = r.optional_string("logo");
  t.description = r.optional_string("description");
  t.is_connected = r.required_bool("isConnected");
  const Value* accounts = r.required_value("connectedAccounts");
  // Has to come before accounts is dereferenced: if the field is missing, the function returns
  // here.
  TRY(r.status());
  auto read = read_record_array<ComposioConnectedAccount>(*accounts, "account", read_connected_account);
  // Puts the outer field in front of the inner error, so the message shows that the fault lies in
  // an account and not in the toolkit itself.
  if (!read) return Err("ComposioToolkit field `connectedAccounts`: " + read.error());
  t.connected_accounts = std::move(*read);
  return t;
}

// Gives an empty list when the reply isn't an object, has no "toolkits" or fails to read. An error
// from read_record_array drops the whole list rather than leaving the records that were good.
std::vector<ComposioToolkit> toolkits_of_reply(const Value& reply) {
  if (!reply.is_object()) return {};
  auto it = reply.find("toolkits");
  if (it == reply.end()) return {};
  auto toolkits = read_record_array<ComposioToolkit>(*it, "toolkit", read_toolkit);
  return toolkits ? std::move(*toolkits) : std::vector<ComposioToolkit>{};
}

Result<std::vector<ComposioToolkit>> list_composio_toolkits(Context& ctx) {
  auto token = TRY(require_session(ctx));
  auto reply = TRY(call_service(ctx, token, "GET", "/app/composio/toolkits"));
  // Checked before the body is parsed, so a 503 with an HTML page is reported as "API error: HTTP
  // 503" and not as a parse error.
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  auto body = TRY(parse_body(reply));
  // A body that fails to parse is an error, but one that parses and has the wrong shape comes back
  // as an empty list, just like a user with no toolkits.
  return toolkits_of_reply(body);
}

Result<Value> get_composio_toolkit_details(Context& ctx, const std::string& toolkit_slug) {
  auto token = TRY(require_session(ctx));
  // The slug is encoded so that it stays one query value: "a&b" is sent as a%26b and doesn't start
  // a second parameter.
  auto reply = TRY(call_service(ctx, token, "GET",
                                "/app/composio/toolkit-details?toolkit=" + backend::percent_encode(toolkit_slug)));
  if (!reply.success()) return Err("API error: HTTP " + std::to_string(reply.status));
  auto body = TRY(parse_body(reply));
  return sorted_keys(body);
}

Result<std::string> connect_composio_app(Context& ctx, const std::string& toolkit_slug) {
  auto token = TRY(require_session(ctx));
  Json body = {{"platform", "desktop"}, {"redirect_scheme", "norvane"}, {"toolkit", toolkit_slug}};
  auto reply = TRY(call_service(ctx, token, "POST", "/app/composio/connect", body));
  // Read before the status is checked because both outcomes need it: a failure for its message, a
  // success for the address.
  Value answer = body_or_null(reply);
  if (!reply.success()) return change_failure(answer, "Failed to create connection link");
  if (answer.is_object()) {
    auto it = answer.find("redirectUrl");
    if (it != answer.end() && it->is_string()) {
      auto address = it->get<std::string>();
      // The page hands this address to the user's browser: only an https address may get there.
      if (!address.empty() && !is_https_address(address))
        return Err("The service returned a connection link that is not https");
      // An empty address is returned as it came, so a caller can receive an empty string as a
      // success.
      return address;
    }
  }
  return Err("No redirect URL returned");
}

namespace {
// Shared by disconnect and rename, which differ only in path, body and fallback text. The body of
// a successful reply is ignored.
Result<void> account_change(Context& ctx, const std::string& path, const Json& body, std::string_view fallback) {
  auto token = TRY(require_session(ctx));
  auto reply = TRY(call_service(ctx, token, "POST", path, body));
  if (reply.success()) return {};
  return change_failure(reply, fallback);
}
}  // namespace

Result<void> disconnect_composio_app(Context& ctx, const std::string& connected_account_id) {
  return account_change(ctx, "/app/composio/disconnect", Json{{"connectedAccountId", connected_account_id}},
                        "Failed to disconnect app");
}

Result<void> rename_composio_app(Context& ctx, const std::string& connected_account_id,
                                 const std::string& display_name) {
  return account_change(ctx, "/app/composio/rename",
                        Json{{"connectedAccountId", connected_account_id}, {"displayName", display_name}},
                        "Failed to rename connection");
}

}  // namespace nv::agents
