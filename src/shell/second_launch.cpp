/*
 * Sorts the arguments of a second launch into sign-in links, upload links, other links of the
 * app's schemes and upload paths, and emits each group that is not empty as its own event.
 * handle_second_launch logs the arguments and shows the window first, then runs the collectors one
 * after another over the same list. forward_cli_uploads sends paths gathered elsewhere through the
 * same upload event, after a delay.
 */
#include "shell/second_launch.hpp"

#include <array>

#include "app/logging.hpp"
#include "base/ascii.hpp"
#include "base/quote.hpp"

namespace nv::shell {

namespace {

// The schemes must be written in lower case: has_link_prefix lowers only the argument, so a
// capital here would never match.
constexpr std::array<std::string_view, 2> kAuthPrefixes{"norvane://auth/callback", "quellmarch://auth/callback"};
constexpr std::array<std::string_view, 2> kUploadPrefixes{"norvane://kitebin/upload", "quellmarch://kitebin/upload"};

// The scheme (before "://") compares without regard to case, the rest byte for byte.
bool has_link_prefix(std::string_view arg, std::string_view prefix) {
  // Keeps arg[i] in range for the whole loop below.
  if (arg.size() < prefix.size()) return false;
  size_t scheme_end = prefix.find("://");
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = arg[i], p = prefix[i];
    if (i < scheme_end ? lower_ascii(a) != p : a != p) return false;
  }
  return true;
}

std::string with_lower_scheme(std::string link) {
  size_t colon = link.find(':');
  for (size_t i = 0; i < colon && i < link.size(); ++i) link[i] = lower_ascii(link[i]);
  return link;
}

template <size_t N>
std::vector<std::string> collect_links(const std::vector<std::string>& args,
                                       const std::array<std::string_view, N>& prefixes) {
  std::vector<std::string> out;
  for (const auto& a : args)
    for (auto p : prefixes)
      if (has_link_prefix(a, p)) {
        out.push_back(with_lower_scheme(a));
        // One match is enough, so an argument is collected once even if several prefixes fit it.
        // Links keep the order of the arguments.
        break;
      }
  return out;
}

bool is_auth_link(std::string_view a) {
  for (auto p : kAuthPrefixes)
    if (has_link_prefix(a, p)) return true;
  return false;
}

bool is_upload_link(std::string_view a) {
  for (auto p : kUploadPrefixes)
    if (has_link_prefix(a, p)) return true;
  return false;
}

}  // namespace

std::vector<std::string> collect_auth_callback_links(const std::vector<std::string>& args) {
  return collect_links(args, kAuthPrefixes);
}

std::vector<std::string> collect_upload_links(const std::vector<std::string>& args) {
  return collect_links(args, kUploadPrefixes);
}

// Schemes come bare and in lower case, as "norvane"; the "://" is added here, so that a longer
// scheme with the same beginning does not match.
std::vector<std::string> collect_scheme_links(const std::vector<std::string>& args,
                                              const std::vector<std::string>& schemes) {
  std::vector<std::string> out;
  for (const auto& a : args)
    for (const auto& s : schemes)
      if (has_link_prefix(a, s + "://")) {
        out.push_back(with_lower_scheme(a));
        break;
      }
  return out;
}

// Takes what follows the first upload flag, up to the next option: flag, "a", flag, "b", "-v", "c"
// gives "a" and "b". Without the flag the list is empty.
std::vector<std::string> collect_cli_upload_paths(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < args.size() && args[i] != kUploadFlag) ++i;
  if (i == args.size()) return out;
  for (++i; i < args.size(); ++i) {
    const auto& a = args[i];
    // Tested before the dash, so that a repeated flag does not end the list.
    if (a == kUploadFlag) continue;
    // An empty argument is kept as a path; the emptiness test guards a[0]. A file whose name
    // starts with a dash has to be given as "./-name".
    if (!a.empty() && a[0] == '-') break;
    out.push_back(a);
  }
  return out;
}

std::vector<std::string> resolve_paths(const std::vector<std::string>& paths, const std::filesystem::path& cwd) {
  std::vector<std::string> out;
  out.reserve(paths.size());
  for (const auto& p : paths) {
    std::filesystem::path path(p);
    // Empty and absolute paths pass unchanged, as does everything when `cwd` is empty. Otherwise
    // "../x/a" under "/home/u" becomes "/home/x/a", worked out from the text alone, without
    // following links on disk.
    if (p.empty() || path.is_absolute() || cwd.empty()) out.push_back(p);
    else out.push_back((cwd / path).lexically_normal().string());
  }
  return out;
}

std::string format_args_for_log(const std::vector<std::string>& args) {
  std::string out = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    std::string_view a = args[i];
    // A sign-in link's query holds its code: never into the log.
    if (is_auth_link(a)) a = a.substr(0, a.find('?'));
    out += debug_quoted(a);
  }
  out += "]";
  return out;
}

namespace {
Value string_array(const std::vector<std::string>& items) {
  Value v = Value::array();
  for (const auto& s : items) v.push_back(s);
  return v;
}
}  // namespace

void handle_second_launch(Context& ctx, const std::vector<std::string>& args, const std::filesystem::path& cwd) {
  log().info("Secondary launch intercepted with argv: {}", format_args_for_log(args));
  // Happens for every second launch, even one without links or paths.
  ctx.app.show_main_window(true);

  auto auth = collect_auth_callback_links(args);
  if (!auth.empty()) ctx.app.emit("qm-deep-link-forwarded", string_array(auth));
  auto uploads = collect_upload_links(args);
  if (!uploads.empty()) ctx.app.emit("qm-kitebin-deep-link", string_array(uploads));

  // Links of the app's schemes on other routes reach the page once, as the deep-link
  // facility's own event; the two kinds above are not sent a second time that way.
  std::vector<std::string> schemes(ctx.config.deep_link_schemes.begin(), ctx.config.deep_link_schemes.end());
  std::vector<std::string> others;
  for (auto& link : collect_scheme_links(args, schemes))
    if (!is_auth_link(link) && !is_upload_link(link)) others.push_back(std::move(link));
  if (!others.empty()) ctx.app.emit(kNewUrlEvent, string_array(others));

  // Relative paths are resolved against the `cwd` passed in with the arguments, not this process's
  // own working directory.
  auto paths = resolve_paths(collect_cli_upload_paths(args), cwd);
  if (!paths.empty()) {
    log().info("CLI --kitebin-upload forwarded {} paths", paths.size());
    ctx.app.emit("qm-kitebin-cli-upload", string_array(paths));
  }
}

// The task owns the paths but only refers to `ctx`, which must outlive the delay. Paths go out
// exactly as given, so the caller resolves relative ones beforehand.
void forward_cli_uploads(Context& ctx, std::vector<std::string> paths) {
  ctx.runtime.after(ctx.settings.timeouts.cli_upload_delay,
                    [&ctx, paths = std::move(paths)] { ctx.app.emit("qm-kitebin-cli-upload", string_array(paths)); });
}

}  // namespace nv::shell
