/*
 * Reads the page's JSON arguments into typed dialog options and carries out the dialog, link,
 * event and window commands on the services in ctx.platform. The option readers run first, and
 * what they return is the input of choose_files and choose_save_path. A service pointer may be
 * null, so it is tested before use; the commands then answer with an error, while open_in_browser
 * just returns.
 */
#include "shell/platform_commands.hpp"

#include "app/dispatcher.hpp"
#include "app/logging.hpp"
#include "base/links.hpp"
#include "platform/opener.hpp"
#include "platform/window.hpp"

namespace nv::shell {

namespace {

// Three outcomes: a missing or null key gives an empty optional, a string gives its value, and a
// failed read gives an error that starts with the key, as in "title: ...". The callers have
// already checked that `obj` is an object.
Result<std::optional<std::string>> optional_string(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  auto s = read_string(*it);
  if (!s) return Err(std::string(key) + ": " + s.error());
  return std::optional<std::string>(std::move(*s));
}

// A missing or null key counts as false; a failed read is an error, not false.
Result<bool> optional_bool(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  auto b = read_bool(*it);
  if (!b) return Err(std::string(key) + ": " + b.error());
  return *b;
}

// The first bad entry fails the whole read, so a dialog never opens with part of the filters. A
// missing or null list gives no filters.
Result<std::vector<platform::FileFilter>> read_filters(const Value& obj) {
  std::vector<platform::FileFilter> out;
  auto it = obj.find("filters");
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return Err("filters: invalid type: " + describe_json(*it) + ", expected a sequence");
  for (const auto& f : *it) {
    if (!f.is_object()) return Err("filters: invalid type: " + describe_json(f) + ", expected a map");
    platform::FileFilter filter;
    auto name = TRY(optional_string(f, "name"));
    filter.name = name.value_or("");
    auto ext = f.find("extensions");
    // A filter without extensions is kept, not dropped; a missing name likewise becomes the empty
    // string.
    if (ext != f.end() && !ext->is_null()) {
      auto list = read_arg<std::vector<std::string>>(*ext);
      if (!list) return Err("extensions: " + list.error());
      filter.extensions = std::move(*list);
    }
    out.push_back(std::move(filter));
  }
  return out;
}

Value string_array(const std::vector<std::string>& items) {
  Value v = Value::array();
  for (const auto& s : items) v.push_back(s);
  return v;
}

}  // namespace

// Null means default options, while any other value that is not an object is refused. Keys not
// read here are ignored.
Result<platform::OpenDialogOptions> read_open_dialog_options(const Value& v) {
  platform::OpenDialogOptions o;
  if (v.is_null()) return o;
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  auto multiple = TRY(optional_bool(v, "multiple"));
  auto directory = TRY(optional_bool(v, "directory"));
  auto title = TRY(optional_string(v, "title"));
  auto def = TRY(optional_string(v, "defaultPath"));
  auto filters = TRY(read_filters(v));
  o.multiple = multiple;
  o.directory = directory;
  o.title = title;
  o.default_path = def;
  o.filters = std::move(filters);
  return o;
}

// Same rules as for the open dialog, but "multiple" and "directory" are not read and have no
// effect here.
Result<platform::SaveDialogOptions> read_save_dialog_options(const Value& v) {
  platform::SaveDialogOptions o;
  if (v.is_null()) return o;
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  auto title = TRY(optional_string(v, "title"));
  auto def = TRY(optional_string(v, "defaultPath"));
  auto filters = TRY(read_filters(v));
  o.title = title;
  o.default_path = def;
  o.filters = std::move(filters);
  return o;
}

namespace {
// Returns a bare Error so that commands with different result types can all return it directly.
Error unsupported(const char* command) { return Err(std::string(command) + " is not supported on this platform"); }
}  // namespace

// Reads the list without clearing it, so asking again does not use the links up.
Value current_deep_links(const Context& ctx) {
  const auto& links = ctx.state.launch_links;
  return links.empty() ? Value(nullptr) : string_array(links);
}

Result<void> open_link(Context& ctx, const std::string& url) {
  auto* opener = ctx.platform.opener;
  if (!opener) return unsupported("plugin:shell|open");
  // The opener is tested first, so without one even a refused link answers "not supported". The
  // log line leaves the link itself out.
  if (!is_openable_link(url)) {
    log().warn("refused to open a link that is not http, https or mailto");
    return Err("Not allowed to open this link: only http, https and mailto links open from the page");
  }
  return opener->open(url);
}

// Returns before the link has opened. The task owns a copy of `url` but only refers to `ctx`,
// which must outlive it.
void open_in_browser(Context& ctx, const std::string& url) {
  if (!ctx.platform.opener) return;
  // Called from the window's own handlers: the opener's wait goes elsewhere.
  ctx.runtime.spawn_long([&ctx, url] {
    if (auto r = ctx.platform.opener->open(url); !r) log().warn("Could not open a link in the browser: {}", r.error());
  });
}

Result<Value> choose_files(Context& ctx, const platform::OpenDialogOptions& options) {
  auto* dialogs = ctx.platform.dialogs;
  if (!dialogs) return unsupported("plugin:dialog|open");
  auto paths = dialogs->open(options);
  // No answer and an empty list both become null; front() below needs at least one path.
  if (!paths || paths->empty()) return Value(nullptr);
  // The option decides the shape, not the count: one file picked gives ["/a"] with multiple set
  // and "/a" without.
  if (options.multiple) return string_array(*paths);
  return Value(paths->front());
}

Result<Value> choose_save_path(Context& ctx, const platform::SaveDialogOptions& options) {
  auto* dialogs = ctx.platform.dialogs;
  if (!dialogs) return unsupported("plugin:dialog|save");
  auto path = dialogs->save(options);
  return path ? Value(*path) : Value(nullptr);
}

// The id answered here goes back to unlisten_event together with the same event name.
Result<uint64_t> listen_to_event(Context& ctx, const std::string& event) {
  auto* window = ctx.platform.window;
  if (!window) return unsupported("plugin:event|listen");
  // The page's handler is in place before it asks, so events kept for it may arrive first.
  return window->listen(event);
}

// Answers success once the window has been told; an id it does not know is not reported from here.
Result<void> unlisten_event(Context& ctx, const std::string& event, uint64_t id) {
  auto* window = ctx.platform.window;
  if (!window) return unsupported("plugin:event|unlisten");
  window->unlisten(event, id);
  return {};
}

Result<void> start_dragging(Context& ctx) {
  auto* window = ctx.platform.window;
  if (!window) return unsupported("plugin:window|start_dragging");
  window->start_dragging();
  return {};
}

Result<void> toggle_maximize(Context& ctx) {
  auto* window = ctx.platform.window;
  if (!window) return unsupported("plugin:window|internal_toggle_maximize");
  window->toggle_maximize();
  return {};
}

}  // namespace nv::shell
