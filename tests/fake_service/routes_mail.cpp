// Agent e-mail inboxes as the runbook triggers use them: the list and attaching a runbook. Inboxes
// live in the shared store ("mailboxes", each naming its runbook by `runbook_id`).
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

json served(json& data, const json& box) {
  json out = box;
  out.erase("runbook_id");
  const json* rb = find(records(data, "runbooks"), box.value("runbook_id", std::string()));
  out["runbook"] = rb ? json{{"id", (*rb)["id"]}, {"name", (*rb)["name"]}} : json(nullptr);
  return out;
}

void install(FakeService& svc, bool) {
  // The list reply is a plain list.
  svc.route("GET", "/app/mailboxes", with_data(svc, [](json& data, const RecordedRequest&) {
              json out = json::array();
              for (const auto& box : records(data, "mailboxes")) out.push_back(served(data, box));
              return reply(200, out);
            }));
  svc.route("PUT", "/app/mailboxes/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* box = find(records(data, "mailboxes"), segment(req, 2));
              if (!box) return error(404, "Inbox not found");
              json b = body_of(req);
              if (b.contains("runbookId")) {
                if (b["runbookId"].is_string() && find(records(data, "runbooks"), b["runbookId"].get<std::string>()))
                  (*box)["runbook_id"] = b["runbookId"];
                else if (b["runbookId"].is_null()) box->erase("runbook_id");
                else return error(404, "Runbook not found");
              }
              return ok();
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(mail, install);

}  // namespace nv::test
