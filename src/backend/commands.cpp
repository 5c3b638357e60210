// The backend subsystem's commands: session and sign-in, the keychain record, analytics and
// the fourteen pass-through families.
#include "app/command.hpp"
#include "app/subsystems.hpp"
#include "backend/passthrough.hpp"
#include "backend/session.hpp"

namespace nv::backend {

namespace {
// Fills the command table that ties each command name to its handler, to the keys its arguments
// are read from and to the place it runs. save_session, save_api_key and clear_session run on the
// caller, and the rest go to the pool. The two sign-in handlers that take one struct are bound
// through lambdas that pack the separate arguments. The pass-through commands come from a loop
// over proxy_families(), so they share one argument reader and one handler and differ only by
// their family entry.
Result<Value> read_object(const Value& v) {
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  return v;
}
}  // namespace

void register_commands(CommandTable& t) {
  t.add(command("save_session", Runs::OnCaller, fields(arg<std::string>("token"), arg<std::string>("user")),
                save_session));
  t.add(command("save_api_key", Runs::OnCaller, fields(arg<std::string>("apiKey"), arg<std::string>("email")),
                save_api_key));
  t.add(command("clear_session", Runs::OnCaller, clear_session));
  t.add(
      command("auth_login", Runs::OnPool, fields(arg<std::string>("email"), arg<std::string>("password")), auth_login));

  t.add(command("desktop_auth_start", Runs::OnPool,
                fields(arg<std::string>("codeChallenge"), arg<std::string>("stateValue"), arg<std::string>("platform"),
                       arg<std::string>("deviceName")),
                [](Context& ctx, std::string challenge, std::string state, std::string platform, std::string device) {
                  // The braces fill the struct by position and all four values are strings, so a
                  // swapped pair would still compile: keep the order of fields, parameters and
                  // braces in step.
                  return desktop_auth_start(ctx, {challenge, state, platform, device});
                }));
  t.add(command("desktop_auth_exchange", Runs::OnPool,
                fields(arg<std::string>("challengeId"), arg<std::string>("code"), arg<std::string>("codeVerifier"),
                       arg<std::string>("platform"), arg<std::string>("deviceName")),
                [](Context& ctx, std::string challenge, std::string code, std::string verifier, std::string platform,
                   std::string device) {
                  return desktop_auth_exchange(ctx, {challenge, code, verifier, platform, device});
                }));
  t.add(command("desktop_auth_refresh", Runs::OnPool, fields(arg<std::string>("refreshToken")), desktop_auth_refresh));
  t.add(command("desktop_auth_logout", Runs::OnPool, fields(arg<std::string>("refreshToken")), desktop_auth_logout));

  t.add(command("load_saved_session", Runs::OnPool, load_saved_session));
  t.add(command("store_saved_session", Runs::OnPool, fields(arg("record", read_object)), store_saved_session));
  t.add(command("delete_saved_session", Runs::OnPool, delete_saved_session));

  t.add(command("track_analytics", Runs::OnPool,
                fields(arg<std::string>("eventName"), optional_arg<Value>("properties")), track_analytics));

  for (const ProxyFamily& family : proxy_families()) {
    // The lambda keeps a reference to the family's own entry, not a copy, so the storage behind
    // proxy_families() has to outlive the table.
    t.add(
        command(std::string(family.command), Runs::OnPool, fields(arg("args", read_proxy_request_args)),
                [&family](Context& ctx, const ProxyRequestArgs& args) { return proxy_to_backend(ctx, args, family); }));
  }
}

}  // namespace nv::backend
