#pragma once
// Apps of other services connected through Composio: the toolkit list (rewritten from the
// service's camelCase keys to the page's snake_case ones), details, connect, disconnect, rename.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::agents {

struct ComposioConnectedAccount {
  std::string id;
  std::optional<std::string> toolkit_slug;
  std::optional<std::string> toolkit_name;
  std::optional<std::string> toolkit_logo_url;
  std::optional<std::string> status;
  std::optional<std::string> connected_at;
  std::optional<std::string> display_label;
};
Result<ComposioConnectedAccount> read_connected_account(const Value& v);
NV_JSON_WRITER(ComposioConnectedAccount, id, toolkit_slug, toolkit_name, toolkit_logo_url, status, connected_at,
               display_label)

struct ComposioToolkit {
  std::string slug;
  std::optional<std::string> name;
  std::optional<std::string> logo;
  std::optional<std::string> description;
  bool is_connected = false;
  std::vector<ComposioConnectedAccount> connected_accounts;
};
Result<ComposioToolkit> read_toolkit(const Value& v);
NV_JSON_WRITER(ComposioToolkit, slug, name, logo, description, is_connected, connected_accounts)

// The toolkits of a list reply, taken whole or not at all: anything unreadable gives none.
std::vector<ComposioToolkit> toolkits_of_reply(const Value& reply);

Result<std::vector<ComposioToolkit>> list_composio_toolkits(Context& ctx);
Result<Value> get_composio_toolkit_details(Context& ctx, const std::string& toolkit_slug);
// The address at which the user completes the connection in the browser.
Result<std::string> connect_composio_app(Context& ctx, const std::string& toolkit_slug);
Result<void> disconnect_composio_app(Context& ctx, const std::string& connected_account_id);
Result<void> rename_composio_app(Context& ctx, const std::string& connected_account_id,
                                 const std::string& display_name);

}  // namespace nv::agents
