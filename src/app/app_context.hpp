#pragma once
// The built-in application context: identity, the window "main", plugin settings and the
// resolved capability of the page. Generated from config/ at build time.
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/asset_table.hpp"

namespace nv {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool center = false;
  bool drag_drop_enabled = false;
};

struct ContextConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string description;
  std::string package_name;
  std::string dev_url;
  bool dev_server = false;  // a development build: the page comes from dev_url, not the embedded assets
  std::string default_base_url;
  WindowConfig window;
  std::span<const std::string_view> deep_link_schemes;
  std::string updater_endpoint;                   // with {{target}} and {{arch}}
  std::string updater_pubkey;                     // base64 of a minisign public key file
  std::span<const std::string_view> permissions;  // "plugin:<plugin>|<command>", sorted

  // Whether the page in the window `window_label` may run the platform command `command`
  // ("plugin:dialog|open"). The program's own commands never come here.
  bool is_permitted(std::string_view window_label, std::string_view command) const;
};

namespace generated {
ContextConfig context_config();
}

struct AppContext {
  ContextConfig config;
  AssetTable assets;
};

// Takes ownership of the asset table; built once, on the context thread. Throws when what the
// build fixed does not read as what it is: the version as a semantic version, the development
// address as an http(s) URL.
std::unique_ptr<AppContext> build_app_context(AssetTable assets, ContextConfig config = generated::context_config());

// Runs build_app_context on a thread with an 8 MiB stack and waits; exits 101 on failure.
std::unique_ptr<AppContext> build_app_context_on_thread(AssetTable assets,
                                                        ContextConfig config = generated::context_config());

}  // namespace nv
