#include "shell/platform_commands.hpp"

#include <algorithm>

#include "app/logging.hpp"

namespace nv::shell {

namespace {

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

Result<std::optional<std::string>> optional_string(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::optional<std::string>{};
  auto s = read_string(*it);
  if (!s) return Err(std::string(key) + ": " + s.error());
  return std::optional<std::string>(std::move(*s));
}

Result<bool> optional_bool(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return false;
  auto b = read_bool(*it);
  if (!b) return Err(std::string(key) + ": " + b.error());
  return *b;
}

Result<std::vector<platform::FileFilter>> read_filters(const Value& obj) {
  std::vector<platform::FileFilter> out;
  auto it = obj.find("filters");
  if (it == obj.end() || it->is_null()) return out;
  if (!it->is_array()) return Err("filters: invalid type: " + describe_json(*it) + ", expected a sequence");
  for (const auto& f : *it) {
    if (!f.is_object()) return Err("filters: invalid type: " + describe_json(f) + ", expected a map");
    platform::FileFilter filter;
    auto name = optional_string(f, "name");
    if (!name) return name.take_error();
    filter.name = name->value_or("");
    auto ext = f.find("extensions");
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

bool is_openable_link(std::string_view url) {
  std::string l = lower_ascii(url.substr(0, 8));
  if (l.rfind("https://", 0) == 0) return url.size() > 8;
  if (l.rfind("http://", 0) == 0) return url.size() > 7;
  if (l.rfind("mailto:", 0) == 0) return url.size() > 7;
  return false;
}

Result<platform::OpenDialogOptions> read_open_dialog_options(const Value& v) {
  platform::OpenDialogOptions o;
  if (v.is_null()) return o;
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  auto multiple = optional_bool(v, "multiple");
  if (!multiple) return multiple.take_error();
  auto directory = optional_bool(v, "directory");
  if (!directory) return directory.take_error();
  auto title = optional_string(v, "title");
  if (!title) return title.take_error();
  auto def = optional_string(v, "defaultPath");
  if (!def) return def.take_error();
  auto filters = read_filters(v);
  if (!filters) return filters.take_error();
  o.multiple = *multiple;
  o.directory = *directory;
  o.title = *title;
  o.default_path = *def;
  o.filters = std::move(*filters);
  return o;
}

Result<platform::SaveDialogOptions> read_save_dialog_options(const Value& v) {
  platform::SaveDialogOptions o;
  if (v.is_null()) return o;
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  auto title = optional_string(v, "title");
  if (!title) return title.take_error();
  auto def = optional_string(v, "defaultPath");
  if (!def) return def.take_error();
  auto filters = read_filters(v);
  if (!filters) return filters.take_error();
  o.title = *title;
  o.default_path = *def;
  o.filters = std::move(*filters);
  return o;
}

void add_deep_link_commands(PlatformTable& t, const PlatformFacilities& f) {
  t["plugin:deep-link|get_current"] = [links = f.launch_links](const Value&, Responder respond) {
    respond(links.empty() ? Value(nullptr) : string_array(links));
  };
}

void add_shell_open_commands(PlatformTable& t, const PlatformFacilities& f) {
  if (!f.opener) return;
  t["plugin:shell|open"] = [opener = f.opener](const Value& payload, Responder respond) {
    ArgReader a("open", payload);
    auto path = a.required<std::string>("path");
    if (a.failed()) return respond(a.error());
    if (!is_openable_link(path)) {
      log().warn("refused to open a link that is not http, https or mailto");
      return respond(Err("Not allowed to open this link: only http, https and mailto links open from the page"));
    }
    auto r = opener->open(path);
    if (!r) return respond(r.take_error());
    respond(Value(nullptr));
  };
}

void add_dialog_commands(PlatformTable& t, const PlatformFacilities& f) {
  if (!f.dialogs) return;
  t["plugin:dialog|open"] = [dialogs = f.dialogs](const Value& payload, Responder respond) {
    ArgReader a("open", payload);
    auto options = a.optional_with<platform::OpenDialogOptions>("options", read_open_dialog_options);
    if (a.failed()) return respond(a.error());
    auto opts = options.value_or(platform::OpenDialogOptions{});
    dialogs->open(opts, [respond, multiple = opts.multiple](std::optional<std::vector<std::string>> paths) {
      if (!paths || paths->empty()) return respond(Value(nullptr));
      if (multiple) return respond(string_array(*paths));
      respond(Value(paths->front()));
    });
  };
  t["plugin:dialog|save"] = [dialogs = f.dialogs](const Value& payload, Responder respond) {
    ArgReader a("save", payload);
    auto options = a.optional_with<platform::SaveDialogOptions>("options", read_save_dialog_options);
    if (a.failed()) return respond(a.error());
    dialogs->save(options.value_or(platform::SaveDialogOptions{}), [respond](std::optional<std::string> path) {
      respond(path ? Value(*path) : Value(nullptr));
    });
  };
}

void add_notification_commands(PlatformTable& t, const PlatformFacilities&) {
  // A Linux desktop asks no permission before showing notifications.
  t["plugin:notification|is_permission_granted"] = [](const Value&, Responder respond) { respond(Value(true)); };
}

void add_core_commands(PlatformTable& t, const PlatformFacilities& f) {
  if (f.events) {
    t["plugin:event|listen"] = [events = f.events](const Value& payload, Responder respond) {
      ArgReader a("listen", payload);
      auto event = a.required<std::string>("event");
      if (a.failed()) return respond(a.error());
      // The page's handler is in place before it asks, so events kept for it may arrive first.
      uint64_t id = events->listen(event);
      respond(Value(id));
    };
    t["plugin:event|unlisten"] = [events = f.events](const Value& payload, Responder respond) {
      ArgReader a("unlisten", payload);
      auto event = a.required<std::string>("event");
      auto id = a.required<uint64_t>("eventId");
      if (a.failed()) return respond(a.error());
      events->unlisten(event, id);
      respond(Value(nullptr));
    };
  }
  if (f.window) {
    t["plugin:window|start_dragging"] = [w = f.window](const Value&, Responder respond) {
      w->start_dragging();
      respond(Value(nullptr));
    };
    t["plugin:window|internal_toggle_maximize"] = [w = f.window](const Value&, Responder respond) {
      w->toggle_maximize();
      respond(Value(nullptr));
    };
  }
}

}  // namespace nv::shell
