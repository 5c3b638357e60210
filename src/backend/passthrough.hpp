#pragma once
// The pass-through commands: the page's own requests under allow-listed service paths, sent
// with the session's token and answered as {status, json} whatever the status.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::backend {

// The one argument of every family's command; its reading errors name it "TasksRequestArgs", as
// the page has always seen them.
struct ProxyRequestArgs {
  std::string method;
  std::string path;
  std::optional<Value> body;  // absent or null: no body
};
Result<ProxyRequestArgs> read_proxy_request_args(const Value& v);

struct ProxyResponse {
  uint16_t status = 0;
  Json json;  // {} when the body is not one JSON value
};
void to_json(Value& v, const ProxyResponse& r);

enum class PathForm {
  Exact,         // the path itself, nothing after it
  ExactOrQuery,  // the path, or the path followed by "?"
  Subtree,       // the path, or the path followed by "/" or "?"
  Segment,       // the path (ending in "/") followed by one non-empty segment, nothing after it
};
struct AllowedPath {
  std::string_view path;
  PathForm form;
};

enum class ProxyClient { Default, Long };

// A path a family admits for one method only, beside its own paths and methods.
struct MethodPath {
  std::string_view method;
  AllowedPath path;
};

// Paths a family admits because the service issued them in a reply to the family.
struct IssuedPaths {
  bool (*admits)(Context& ctx, std::string_view method, std::string_view path);
  void (*note_reply)(Context& ctx, std::string_view method, std::string_view path, const ProxyResponse& reply);
};

struct ProxyFamily {
  std::string_view command;
  std::span<const AllowedPath> paths;
  std::span<const std::string_view> methods;
  ProxyClient client;
  std::string_view refusal;
  std::span<const MethodPath> method_paths = {};
  const IssuedPaths* issued = nullptr;
};

// The fourteen families, one per command.
std::span<const ProxyFamily> proxy_families();

// Accepts the path, or answers the refusal text: outside the family, a control character
// anywhere, a parent-directory segment in any written form, or an encoded separator, dot or
// percent sign before the query.
Result<void> check_proxy_path(std::string_view path, std::span<const AllowedPath> allowed, std::string_view refusal);

// Full Unicode upper-casing, as the method is compared and sent.
std::string upper_case_method(const std::string& method);

Result<ProxyResponse> proxy_to_backend(Context& ctx, const ProxyRequestArgs& args, const ProxyFamily& family);

}  // namespace nv::backend
