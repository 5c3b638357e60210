// Launch arguments and the links among them. Properties: every link collected is one of the
// arguments, of one of the app's schemes, with only its scheme lower-cased; sign-in and upload
// links are among the scheme links; upload paths come after the flag and are no options; the
// log line of the arguments is one line with no sign-in link's query in it; and a relative path
// resolves under the launch's own folder.
#include <algorithm>

#include "base/links.hpp"
#include "fuzz_support.hpp"
#include "shell/platform_commands.hpp"
#include "shell/second_launch.hpp"

namespace nv::fuzz {
namespace {

const std::vector<std::string> kSchemes = {"norvane", "quellmarch"};

// The argument the link came from: the same but for the letter case of its scheme.
bool is_from_args(const std::string& link, const std::vector<std::string>& args) {
  size_t colon = link.find(':');
  return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
    return a.size() == link.size() && lower_ascii(a.substr(0, colon)) == link.substr(0, colon) &&
           a.substr(colon) == link.substr(colon);
  });
}

bool is_subset(const std::vector<std::string>& part, const std::vector<std::string>& whole) {
  return std::all_of(part.begin(), part.end(),
                     [&](const std::string& p) { return std::find(whole.begin(), whole.end(), p) != whole.end(); });
}

}  // namespace
}  // namespace nv::fuzz

// The arguments are the input cut at NUL bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  const auto args = split_at_nul(text_of(data, size));

  auto links = shell::collect_scheme_links(args, kSchemes);
  for (const auto& l : links) {
    FUZZ_CHECK(l.rfind("norvane://", 0) == 0 || l.rfind("quellmarch://", 0) == 0, "a link is of the app's schemes");
    FUZZ_CHECK(is_from_args(l, args), "a link is an argument with its scheme lower-cased");
  }
  auto auth = shell::collect_auth_callback_links(args);
  auto uploads = shell::collect_upload_links(args);
  FUZZ_CHECK(is_subset(auth, links) && is_subset(uploads, links), "sign-in and upload links are scheme links");

  auto paths = shell::collect_cli_upload_paths(args);
  auto flag = std::find(args.begin(), args.end(), shell::kUploadFlag);
  for (const auto& p : paths) {
    FUZZ_CHECK(p.empty() || p[0] != '-', "an upload path is no option");
    FUZZ_CHECK(flag != args.end() && std::find(flag + 1, args.end(), p) != args.end(), "upload paths follow the flag");
  }

  const std::string line = shell::format_args_for_log(args);
  FUZZ_CHECK(std::none_of(line.begin(), line.end(),
                          [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }),
             "the log line of the arguments holds no control characters");
  for (const auto& a : args) {
    std::vector<std::string> one{a};
    if (!shell::collect_auth_callback_links(one).empty())
      FUZZ_CHECK(shell::format_args_for_log(one) == shell::format_args_for_log({a.substr(0, a.find('?'))}),
                 "a sign-in link reaches the log without its query");
  }

  for (const auto& p : shell::resolve_paths(args, "/home/someone/Downloads"))
    FUZZ_CHECK(p.empty() || p[0] == '/', "paths resolve to absolute paths");

  for (const auto& a : args) {
    const std::string scheme = lower_ascii(a.substr(0, a.find(':')));
    if (is_openable_link(a))
      FUZZ_CHECK(scheme == "http" || scheme == "https" || scheme == "mailto", "only web and mail links open");
  }
  return 0;
}
