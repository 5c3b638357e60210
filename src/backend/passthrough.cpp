/*
 * Forwards the page's requests to the service, but only where a static table of families admits
 * them. A family pairs path patterns with methods and may add single-method paths or hooks for
 * paths the service issued. proxy_to_backend asks for the session token first, upper-cases the
 * method, settles path and method against the family, sends the request and wraps the reply's
 * status and JSON. Each route to a request passes through check_proxy_path, which matches the path
 * as text and then refuses spellings that a URL parser or a decoding service could read as another
 * path.
 */
#include "backend/passthrough.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>

#include "backend/computer_stream.hpp"
#include "backend/http.hpp"
#include "backend/records.hpp"
#include "base/ascii.hpp"

namespace nv::backend {

Result<ProxyRequestArgs> read_proxy_request_args(const Value& v) {
  RecordReader r(v, "TasksRequestArgs", {{"method", true}, {"path", true}, "body"}, kBackendRecords,
                 ArrayForm{.at_least = 2});
  ProxyRequestArgs args{r.required_string("method"), r.required_string("path"), std::nullopt};
  if (const Value* body = r.optional_value("body")) args.body = *body;
  TRY(r.status());
  return args;
}

void to_json(Value& v, const ProxyResponse& r) {
  v = Value::object();
  v["status"] = r.status;
  v["json"] = to_ordered(r.json);
}

namespace {

using namespace std::string_view_literals;

// Methods are compared in upper case, so entries here must be upper case to match.
constexpr std::array kFourMethods{"GET"sv, "POST"sv, "PUT"sv, "DELETE"sv};
constexpr std::array kWithPatch{"GET"sv, "POST"sv, "PUT"sv, "PATCH"sv, "DELETE"sv};
constexpr std::array kQuickChatMethods{"GET"sv, "POST"sv, "PATCH"sv, "DELETE"sv};
constexpr std::array kTakeoverMethods{"GET"sv, "POST"sv};

// The path carries no trailing slash: the Subtree form itself demands "/", "?" or the end next, so
// "/app/tasks/7" is in and "/app/tasks-old" is out.
constexpr std::array kTasks{AllowedPath{"/app/tasks", PathForm::Subtree}};
constexpr std::array kPages{AllowedPath{"/app/pages", PathForm::Subtree}};
constexpr std::array kStash{AllowedPath{"/app/stash", PathForm::Subtree}};
constexpr std::array kProjects{AllowedPath{"/app/projects", PathForm::Subtree}};
constexpr std::array kProjectTemplates{AllowedPath{"/app/project-templates", PathForm::Subtree}};
constexpr std::array kRunbooks{AllowedPath{"/app/runbooks", PathForm::Subtree}};
constexpr std::array kRunbookTemplates{AllowedPath{"/app/runbook-templates", PathForm::Subtree}};
constexpr std::array kMailboxes{AllowedPath{"/app/mailboxes", PathForm::Subtree}};
constexpr std::array kTidelist{AllowedPath{"/app/tidelist", PathForm::Subtree}};
constexpr std::array kPhone{AllowedPath{"/app/phone", PathForm::Subtree}};
constexpr std::array kMcpServers{AllowedPath{"/app/mcp-servers", PathForm::Subtree}};
constexpr std::array kQuickChat{AllowedPath{"/app/quick-chat", PathForm::Subtree}};
constexpr std::array kTheme{
    AllowedPath{"/app/settings/theme", PathForm::ExactOrQuery},
    AllowedPath{"/app/theme/presets", PathForm::ExactOrQuery},
    AllowedPath{"/app/settings/advanced", PathForm::ExactOrQuery},
    AllowedPath{"/app/notification-emails", PathForm::Subtree},
};
// Under Exact a query is part of the text to match: "/app/computer/close?pause=1" passes through
// its own entry, while "?pause=0" on the same path matches none of these.
constexpr std::array kTakeover{
    AllowedPath{"/app/desktop/takeover", PathForm::ExactOrQuery},
    AllowedPath{"/app/desktop/takeover/done", PathForm::Exact},
    AllowedPath{"/app/computer/close", PathForm::Exact},
    AllowedPath{"/app/computer/status", PathForm::Exact},
    AllowedPath{"/app/computer/session", PathForm::Exact},
    AllowedPath{"/app/computer/keepalive", PathForm::Exact},
    AllowedPath{"/app/computer/close?pause=1", PathForm::Exact},
};

// These are looked up before the family's own lists and skip its method list, which is how PUT
// reaches a template although kQuickChatMethods lacks it.
constexpr std::array kQuickChatMethodPaths{
    // Replacing a saved prompt template.
    MethodPath{"PUT", AllowedPath{"/app/quick-chat/templates/", PathForm::Segment}},
    // The checkout of the ad-free plan offered on sponsored replies.
    MethodPath{"POST", AllowedPath{"/app/billing/checkout-session", PathForm::Exact}},
};
// The stash reads the user's public profile, for the items' links on it.
constexpr std::array kStashMethodPaths{MethodPath{"GET", AllowedPath{"/app/me/public-profile", PathForm::Exact}}};

// The families hold only views and pointers, so the arrays they name must have static storage, as
// those above do.
const std::array kFamilies{
    ProxyFamily{"tasks_request", kTasks, kFourMethods, ProxyClient::Default, "Refusing to proxy non-tasks path"},
    ProxyFamily{"pages_request", kPages, kFourMethods, ProxyClient::Default, "Refusing to proxy non-pages path"},
    ProxyFamily{"stash_request", kStash, kWithPatch, ProxyClient::Default, "Refusing to proxy non-stash path",
                kStashMethodPaths},
    ProxyFamily{"projects_request", kProjects, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-projects path"},
    ProxyFamily{"project_templates_request", kProjectTemplates, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-project-templates path"},
    ProxyFamily{"runbooks_request", kRunbooks, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-runbooks path"},
    ProxyFamily{"runbook_templates_request", kRunbookTemplates, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-runbook-templates path"},
    ProxyFamily{"mailboxes_request", kMailboxes, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-mailboxes path"},
    ProxyFamily{"tidelist_request", kTidelist, kFourMethods, ProxyClient::Default,
                "Refusing to proxy non-tidelist path"},
    ProxyFamily{"phone_request", kPhone, kFourMethods, ProxyClient::Default, "Refusing to proxy non-phone path"},
    ProxyFamily{"mcp_servers_request", kMcpServers, kWithPatch, ProxyClient::Default,
                "Refusing to proxy non-mcp-servers path"},
    ProxyFamily{"quick_chat_request", kQuickChat, kQuickChatMethods, ProxyClient::Long,
                "Refusing to proxy non-quick-chat path", kQuickChatMethodPaths},
    ProxyFamily{"theme_request", kTheme, kFourMethods, ProxyClient::Default, "Refusing to proxy non-theme path"},
    ProxyFamily{"desktop_takeover_request",
                kTakeover,
                kTakeoverMethods,
                ProxyClient::Default,
                "Refusing to proxy non-desktop-takeover path",
                {},
                &kComputerStream},
};

// substr cuts the length to what is there, so a text shorter than the prefix compares unequal
// instead of failing.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool is_allowed(std::string_view path, const AllowedPath& allowed) {
  if (!starts_with(path, allowed.path)) return false;
  auto rest = path.substr(allowed.path.size());
  // Segment is settled before the empty test below, because here an empty rest means refusal.
  // After "/app/quick-chat/templates/", "42" passes, while "", "42/x" and "42?x" do not.
  if (allowed.form == PathForm::Segment) return !rest.empty() && rest.find_first_of("/?\\") == std::string_view::npos;
  if (rest.empty()) return true;
  switch (allowed.form) {
    case PathForm::Exact: return false;
    case PathForm::ExactOrQuery: return rest.front() == '?';
    case PathForm::Subtree: return rest.front() == '?' || rest.front() == '/';
    case PathForm::Segment: return false;
  }
  return false;
}

// Expects the method already upper-cased. The pointer leads into the family's own table, and null
// sends the caller on to the family's general rules.
const AllowedPath* method_path(const ProxyFamily& family, std::string_view method, std::string_view path) {
  for (const auto& m : family.method_paths)
    if (m.method == method && is_allowed(path, m.path)) return &m.path;
  return nullptr;
}

// Whether `s` holds `needle` (lower-case) with its letters in any case.
bool contains_any_case(std::string_view s, std::string_view needle) {
  return std::search(s.begin(), s.end(), needle.begin(), needle.end(),
                     [](char a, char b) { return lower_ascii(a) == b; }) != s.end();
}

// A segment that URL parsers resolve to the parent: "..", ".%2e", "%2E.", "%2e%2E", ...
bool is_parent_segment(std::string_view segment) {
  // Only an encoded dot is decoded and all else is copied as written, so "%2E." reads as ".." and
  // matches, while "..x" stays as it is and does not.
  std::string read;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() && segment[i + 1] == '2' && lower_ascii(segment[i + 2]) == 'e') {
      read += '.';
      // Together with the loop's own step this passes over the three characters of "%2e".
      i += 2;
    } else {
      read += segment[i];
    }
  }
  return read == "..";
}

bool has_parent_segment(std::string_view path) {
  // Broader than the segment test below: it also refuses "/..x" and a "/.." inside the query.
  // Mixed spellings such as ".%2e" are left to the loop.
  if (path.find("/..") != std::string_view::npos || contains_any_case(path, "%2e%2e")) return true;
  // The backslash separates too: URL parsing treats it as "/" in http and https URLs.
  size_t start = 0;
  // Running up to i == path.size() closes the last segment too, which has no separator after it;
  // that case is tested first so that path[i] is never read past the end.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (is_parent_segment(path.substr(start, i - start))) return true;
      start = i + 1;
    }
  }
  return false;
}

}  // namespace

std::span<const ProxyFamily> proxy_families() { return kFamilies; }

// The family match comes first, so a path outside it gets the family's own refusal text whatever
// else is wrong with it. An empty allow-list refuses every path.
Result<void> check_proxy_path(std::string_view path, std::span<const AllowedPath> allowed, std::string_view refusal) {
  if (std::none_of(allowed.begin(), allowed.end(), [&](const AllowedPath& a) { return is_allowed(path, a); }))
    return Err(std::string(refusal));
  // A standard URL parser drops tabs and line breaks: "/app/tasks/.<TAB>./admin" is "/app/admin" to it.
  if (std::any_of(path.begin(), path.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
    return Err("Refusing to proxy path with control characters");
  // Looks at the query as well, unlike the encoding rules that follow.
  if (has_parent_segment(path)) return Err("Refusing to proxy path with parent-directory segments");
  // Before the query, a service that decodes once more could turn these into separators or
  // parent segments ("x%2F..%2F..%2Fadmin", "%252e%252e"); ids never need them, since the
  // page's encoding leaves "." as it is.
  auto before_query = path.substr(0, path.find('?'));
  // Only the part before "?" counts, so "/app/tasks?q=a%2Fb" passes and "/app/tasks/a%2Fb" does
  // not.
  if (contains_any_case(before_query, "%2f") || contains_any_case(before_query, "%5c"))
    return Err("Refusing to proxy path with encoded slashes");
  // Refuses a single encoded dot too, and so catches ".%2e?x", which the segment test misses
  // because "?" does not end a segment there.
  if (contains_any_case(before_query, "%2e")) return Err("Refusing to proxy path with encoded dots");
  if (before_query.find("%25") != std::string_view::npos)
    return Err("Refusing to proxy path with double-encoded characters");
  return {};
}

namespace {

// Issued paths are a second chance: the hook is asked only after the family's own check has
// refused, and a family without hooks keeps that refusal.
Result<void> check_family_path(Context& ctx, const ProxyFamily& family, const std::string& method,
                               std::string_view path) {
  auto ok = check_proxy_path(path, family.paths, family.refusal);
  if (ok || !family.issued || !family.issued->admits(ctx, method, path)) return ok;
  // An issued path is held to the same rules as the family's own.
  const std::array issued{AllowedPath{path, PathForm::Exact}};
  // The path is its own Exact entry, so the match is certain and only the character, segment and
  // encoding rules can still refuse it.
  return check_proxy_path(path, issued, family.refusal);
}

}  // namespace

std::string upper_case_method(const std::string& method) {
  std::string out;
  // The root locale keeps the result the same for every user; under Turkish rules "i" would become
  // a dotted capital.
  icu::UnicodeString::fromUTF8(method).toUpper(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

Result<ProxyResponse> proxy_to_backend(Context& ctx, const ProxyRequestArgs& args, const ProxyFamily& family) {
  auto token = session_token(ctx);
  if (!token) return Err("not_authenticated");
  HttpRequest request;
  // Upper-cased before any check, so "get" is accepted as GET and the method that was checked is
  // the one sent.
  request.method = upper_case_method(args.method);
  if (const AllowedPath* single = method_path(family, request.method, args.path)) {
    // The lookup tested only the form, so the remaining rules are applied here:
    // "/app/quick-chat/templates/%2e%2e" fits the Segment form but is refused as a parent segment.
    TRY(check_proxy_path(args.path, std::span(single, 1), family.refusal));
  } else {
    TRY(check_family_path(ctx, family, request.method, args.path));
    // The path is judged before the method, so a bad method on a foreign path is reported as a
    // path refusal.
    if (std::find(family.methods.begin(), family.methods.end(), request.method) == family.methods.end())
      return Err("Unsupported method: " + request.method);
  }
  request.url = api_url(ctx, args.path);
  // The checked path must reach the service as the page wrote it: libcurl would otherwise
  // resolve "/./" segments itself.
  request.path_as_is = true;

  auto client_config = family.client == ProxyClient::Long ? client_long(ctx, *token) : client(ctx, *token);
  if (!client_config) return Err("Network error: " + client_config.error());
  if (args.body) request.body = dump(to_sorted(*args.body));

  auto reply = send(*client_config, request);
  if (!reply) return Err("Network error: " + reply.error());
  // A body that broke off is no answer of the service's, whatever its status said.
  if (reply->body_error) return Err("Network error: " + *reply->body_error);

  ProxyResponse out;
  out.status = static_cast<uint16_t>(reply->status);
  out.json = Json::object();
  if (auto parsed = parse_lenient_sorted(reply->body)) out.json = std::move(*parsed);
  // Runs for every complete reply, whatever its status, so the hook must look at the status
  // itself. It gets the same method and path spelling that admits was given.
  if (family.issued) family.issued->note_reply(ctx, request.method, args.path, out);
  return out;
}

}  // namespace nv::backend
