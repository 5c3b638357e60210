#include "backend/computer_stream.hpp"

namespace nv::backend {

namespace {

constexpr std::string_view kComputerSession = "/app/computer/session";

struct ComputerStreamPath {
  Guarded<std::string> path;  // empty: no session returned
};

// "<url>/stream" for a service path; empty for anything else (an address of another host, a
// query or fragment, blanks or control bytes), so such a reply admits nothing.
std::string stream_path_of(const Json& reply) {
  if (!reply.is_object() || !reply.contains("url") || !reply["url"].is_string()) return {};
  const auto& url = reply["url"].get_ref<const std::string&>();
  if (url.size() < 2 || url[0] != '/' || url[1] == '/') return {};
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\') return {};
  return url + "/stream";
}

bool admits(Context& ctx, std::string_view method, std::string_view path) {
  if (method != "GET") return false;
  std::string stream = ctx.state.part<ComputerStreamPath>().path.get();
  return !stream.empty() && path == stream;
}

void note_reply(Context& ctx, std::string_view method, std::string_view path, const ProxyResponse& reply) {
  if (method != "POST" || path != kComputerSession) return;
  bool success = reply.status >= 200 && reply.status < 300;
  ctx.state.part<ComputerStreamPath>().path.set(success ? stream_path_of(reply.json) : std::string());
}

}  // namespace

const IssuedPaths kComputerStream{admits, note_reply};

}  // namespace nv::backend
