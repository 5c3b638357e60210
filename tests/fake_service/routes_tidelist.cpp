// The Tidelist feed: its items (inbox and archive), read and archive marks, and the bulk actions.
// Items live in the shared store ("tidelist"); the feed's live stream is in routes_inbox.cpp.
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

void install(FakeService& svc, bool) {
  svc.route("GET", "/app/tidelist/items", with_data(svc, [](json& data, const RecordedRequest& req) {
              bool archived = query(req, "archived") == "1";
              // The leading zero keeps std::stoul from throwing on empty or non-numeric text: "25"
              // is read as "025" and gives 25, while "abc" becomes "0abc" and gives 0, so the list
              // comes back empty.
              size_t limit = std::stoul("0" + query(req, "limit", "50"));
              json items = json::array();
              int unseen = 0;
              for (const auto& item : records(data, "tidelist")) {
                // Counted before the filter and the limit, so the badge number covers the whole
                // inbox even when the archive is asked for. A flag the item lacks counts as false.
                if (!item.value("archived", false) && !item.value("seen", false) && !item.value("read", false))
                  ++unseen;
                // A full page doesn't end the loop, because later items must still be counted as
                // unseen. Items keep their stored order.
                if (item.value("archived", false) == archived && items.size() < limit) items.push_back(item);
              }
              return reply(200, json{{"items", items}, {"counts", {{"unseen", unseen}}}});
            }));
  svc.route("POST", "/app/tidelist/seen", with_data(svc, [](json& data, const RecordedRequest&) {
              for (auto& item : records(data, "tidelist")) item["seen"] = true;
              return ok();
            }));
  // Builds the handler for one flag. Both arguments are captured by value, and the field names are
  // string literals, so the handlers stay valid after install returns.
  auto mark = [](const char* field, bool value) {
    return [field, value](json& data, const RecordedRequest& req) {
      json* item = find(records(data, "tidelist"), segment(req, 2));
      if (!item) return error(404, "Item not found");
      (*item)[field] = value;
      return ok();
    };
  };
  svc.route("POST", "/app/tidelist/*/read", with_data(svc, mark("read", true)));
  svc.route("POST", "/app/tidelist/*/archive", with_data(svc, mark("archived", true)));
  svc.route("POST", "/app/tidelist/*/unarchive", with_data(svc, mark("archived", false)));
  svc.route("POST", "/app/tidelist/read-all", with_data(svc, [](json& data, const RecordedRequest&) {
              for (auto& item : records(data, "tidelist"))
                if (!item.value("archived", false)) item["read"] = true;
              return ok();
            }));
  svc.route("POST", "/app/tidelist/archive-all", with_data(svc, [](json& data, const RecordedRequest&) {
              for (auto& item : records(data, "tidelist")) item["archived"] = true;
              return ok();
            }));
  // DELETE of one item, of the whole inbox ("active") or of the archive ("archived").
  svc.route("DELETE", "/app/tidelist/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              // Segments count from zero: "app", "tidelist", then the id or one of the two bulk
              // words.
              std::string which = segment(req, 2);
              json& items = records(data, "tidelist");
              if (which == "active" || which == "archived") {
                json kept = json::array();
                // Keeps the opposite side: "active" leaves the archived items, "archived" leaves
                // the inbox.
                for (const auto& item : items)
                  if (item.value("archived", false) != (which == "archived")) kept.push_back(item);
                // The reference points into the store, so this assignment is what removes the
                // items.
                items = kept;
                return ok();
              }
              return erase(items, which) ? ok() : error(404, "Item not found");
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(tidelist, install);

}  // namespace nv::test
