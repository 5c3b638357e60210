// The backend subsystem's commands: session and sign-in, the keychain record, analytics and
// the fourteen pass-through families.
#include "app/subsystems.hpp"
#include "backend/passthrough.hpp"
#include "backend/session.hpp"

namespace nv::backend {

namespace {

Result<Value> null_or_error(const Result<void>& r) {
  if (!r) return r.take_error();
  return Value(nullptr);
}

template <typename T>
Result<Value> record_or_error(const Result<T>& r) {
  if (!r) return r.take_error();
  return to_value(*r);
}

Result<Value> read_object(const Value& v) {
  if (!v.is_object()) return Err("invalid type: " + describe_json(v) + ", expected a map");
  return v;
}

}  // namespace

void register_commands(CommandTable& t) {
  

  t.add({"save_session", Runs::OnCaller, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto token = a.required<std::string>("token");
           auto user = a.required<std::string>("user");
           if (a.failed()) return a.error();
           save_session(ctx, token, user);
           return Value(nullptr);
         }});
  t.add({"save_api_key", Runs::OnCaller, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto key = a.required<std::string>("apiKey");
           auto email = a.required<std::string>("email");
           if (a.failed()) return a.error();
           save_api_key(ctx, key, email);
           return Value(nullptr);
         }});
  t.add({"clear_session", Runs::OnCaller, [](Context& ctx, ArgReader&) -> Result<Value> {
           clear_session(ctx);
           return Value(nullptr);
         }});
  t.add({"auth_login", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto email = a.required<std::string>("email");
           auto password = a.required<std::string>("password");
           if (a.failed()) return a.error();
           auto token = TRY(auth_login(ctx, email, password));
           return Value(token);
         }});

  t.add({"desktop_auth_start", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           StartArgs args;
           args.code_challenge = a.required<std::string>("codeChallenge");
           args.state_value = a.required<std::string>("stateValue");
           args.platform = a.required<std::string>("platform");
           args.device_name = a.required<std::string>("deviceName");
           if (a.failed()) return a.error();
           return record_or_error(desktop_auth_start(ctx, args));
         }});
  t.add({"desktop_auth_exchange", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           ExchangeArgs args;
           args.challenge_id = a.required<std::string>("challengeId");
           args.code = a.required<std::string>("code");
           args.code_verifier = a.required<std::string>("codeVerifier");
           args.platform = a.required<std::string>("platform");
           args.device_name = a.required<std::string>("deviceName");
           if (a.failed()) return a.error();
           return record_or_error(desktop_auth_exchange(ctx, args));
         }});
  t.add({"desktop_auth_refresh", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto refresh = a.required<std::string>("refreshToken");
           if (a.failed()) return a.error();
           return record_or_error(desktop_auth_refresh(ctx, refresh));
         }});
  t.add({"desktop_auth_logout", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto refresh = a.required<std::string>("refreshToken");
           if (a.failed()) return a.error();
           return record_or_error(desktop_auth_logout(ctx, refresh));
         }});

  t.add({"load_saved_session", Runs::OnPool,
         [](Context& ctx, ArgReader&) -> Result<Value> { return load_saved_session(ctx); }});
  t.add({"store_saved_session", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto record = a.required_with<Value>("record", read_object);
           if (a.failed()) return a.error();
           return null_or_error(store_saved_session(ctx, record));
         }});
  t.add({"delete_saved_session", Runs::OnPool,
         [](Context& ctx, ArgReader&) -> Result<Value> { return null_or_error(delete_saved_session(ctx)); }});

  t.add({"track_analytics", Runs::OnPool, [](Context& ctx, ArgReader& a) -> Result<Value> {
           auto name = a.required<std::string>("eventName");
           auto properties = a.optional<Value>("properties");
           if (a.failed()) return a.error();
           track_analytics(ctx, name, properties);
           return Value(nullptr);
         }});

  for (const ProxyFamily& family : proxy_families()) {
    t.add({std::string(family.command), Runs::OnPool, [&family](Context& ctx, ArgReader& a) -> Result<Value> {
             auto args = a.required_with<TasksRequestArgs>("args", read_tasks_request_args);
             if (a.failed()) return a.error();
             return record_or_error(proxy_to_backend(ctx, args, family));
           }});
  }
}

}  // namespace nv::backend
