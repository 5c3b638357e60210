// The readers of the service's records (and of the records the page sends). Properties: a
// reader answers its record or an error, never throws or crashes; a refusal says why in UTF-8;
// an accepted record reaches the page as one JSON value whose text reads back the same; and a
// file entry, a watched folder and a note read back from their own page form unchanged.
#include <functional>

#include "agents/connections.hpp"
#include "agents/notes.hpp"
#include "agents/task_export.hpp"
#include "agents/team_agents.hpp"
#include "backend/passthrough.hpp"
#include "backend/session.hpp"
#include "files/kitebin_records.hpp"
#include "files/watched_folder.hpp"
#include "fuzz_support.hpp"
#include "inbox/records.hpp"
#include "shell/notifications.hpp"
#include "shell/platform_commands.hpp"

namespace nv::fuzz {
namespace {

template <typename T>
Value list_value(const std::vector<T>& items) {
  Value out = Value::array();
  for (const auto& i : items) out.push_back(Value(i));
  return out;
}

// Each reader with what the page receives of its record.
template <typename R, typename F>
std::function<Result<Value>(const Value&)> reader(R (*read)(const Value&), F page_form) {
  return [read, page_form](const Value& v) -> Result<Value> {
    auto r = read(v);
    if (!r) return r.take_error();
    return page_form(*r);
  };
}

const auto as_value = [](const auto& record) { return Value(record); };
const auto as_list = [](const auto& records) { return list_value(records); };

const std::vector<std::function<Result<Value>(const Value&)>>& value_readers() {
  static const std::vector<std::function<Result<Value>(const Value&)>> readers = {
      reader(&agents::read_connected_account, as_value),
      reader(&agents::read_toolkit, as_value),
      reader(&agents::read_agent_note, as_value),
      reader(&agents::read_desktop_agent, as_value),
      reader(&agents::read_desktop_agents_response,
             [](const agents::DesktopAgentsResponse& r) { return list_value(r.agents); }),
      reader(&backend::read_start_response, as_value),
      reader(&backend::read_exchange_response, as_value),
      reader(&backend::read_refresh_response, as_value),
      reader(&backend::read_logout_response, as_value),
      reader(&backend::read_proxy_request_args,
             [](const backend::ProxyRequestArgs& a) {
               return Value{{"method", a.method}, {"path", a.path}};
             }),
      reader(&files::read_file_entry, as_value),
      reader(&files::read_watched_folder, as_value),
      reader(&inbox::read_inbox_list, as_list),
      reader(&inbox::read_inbox_events, as_value),
      reader(&inbox::read_inbox_ack, [](bool ok) { return Value(ok); }),
      reader(&inbox::read_notifications_poll, as_value),
      reader(&inbox::read_submit_response, as_value),
      reader(&shell::read_notif_extra, as_value),
      reader(&shell::read_open_dialog_options, [](const auto&) { return Value(nullptr); }),
      reader(&shell::read_save_dialog_options, [](const auto&) { return Value(nullptr); }),
      reader(&agents::read_tasks_export_args, [](const auto&) { return Value(nullptr); }),
      [](const Value& v) -> Result<Value> {
        auto r = inbox::read_submit_payload(v, "0.60.2");
        if (!r) return r.take_error();
        return Value(*r);
      },
  };
  return readers;
}

// Readers of whole reply bodies.
template <typename R>
Value body_form(const R& r) {
  Value v = Value::object();
  v["ok"] = r.ok;
  if constexpr (requires { r.files; }) v["files"] = r.files ? list_value(*r.files) : Value(nullptr);
  if constexpr (requires { r.file; }) v["file"] = r.file ? Value(*r.file) : Value(nullptr);
  return v;
}

template <typename R>
std::function<Result<Value>(std::string_view)> body_reader(Result<R> (*read)(std::string_view)) {
  return [read](std::string_view body) -> Result<Value> {
    auto r = read(body);
    if (!r) return r.take_error();
    return body_form(*r);
  };
}

void check_answer(const Result<Value>& answer) {
  if (!answer) {
    FUZZ_CHECK(!answer.error().empty() && well_formed_utf8(answer.error()), "a refusal says why in UTF-8");
    return;
  }
  auto again = parse_strict(dump(*answer));
  FUZZ_CHECK(again.ok() && *again == *answer, "a record reaches the page as JSON that reads back the same");
}

template <typename R>
void check_rereads(R (*read)(const Value&), const Value& v) {
  auto first = read(v);
  if (!first) return;
  auto second = read(Value(*first));
  FUZZ_CHECK(second.ok() && Value(*second) == Value(*first), "a record reads back from its page form");
}

}  // namespace
}  // namespace nv::fuzz

// The input is a reply body: every body reader reads it, and every record reader reads its JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv;
  using namespace nv::fuzz;
  std::string_view body = text_of(data, size);
  for (const auto& read : {body_reader(&files::read_upload_response), body_reader(&files::read_list_response),
                           body_reader(&files::read_share_response)})
    check_answer(read(body));
  auto disabled = files::read_disable_all_response(body);
  if (!disabled) check_answer(disabled.take_error());

  auto v = parse_json(body);
  if (!v) return 0;
  for (const auto& read : value_readers()) check_answer(read(*v));
  check_rereads(&files::read_file_entry, *v);
  check_rereads(&files::read_watched_folder, *v);
  check_rereads(&agents::read_agent_note, *v);
  return 0;
}
