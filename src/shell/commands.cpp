#include "app/command_registry.hpp"
#include "shell/app_info.hpp"

namespace nv::shell {

void register_commands(CommandTable& t) {
  t.add({"get_app_info", CommandKind::Sync, [](Context& ctx, ArgReader&) -> Result<Value> {
           return to_value(get_app_info(ctx));
         }});
  t.add({"log_event", CommandKind::Sync, [](Context&, ArgReader& a) -> Result<Value> {
           auto level = a.required<std::string>("level");
           auto message = a.required<std::string>("message");
           if (a.failed()) return a.error();
           log_event(level, message);
           return Value(nullptr);
         }});
  t.add({"open_input_monitoring_settings", CommandKind::Sync, [](Context&, ArgReader&) -> Result<Value> {
           auto r = open_input_monitoring_settings();
           if (!r) return r.take_error();
           return Value(nullptr);
         }});
}

}  // namespace nv::shell
