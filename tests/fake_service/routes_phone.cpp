// Texting: the user's verified phone numbers, codes (any six digits verify; 000000 is the wrong
// code), group-chat and iMessage settings, and the hello text. Kept in the shared store under
// "phone" (seeded with one verified number).
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// Keeps all texting state in one object that phone() fetches, creating it with defaults if needed.
// A number moves through two steps: request-code checks its form and marks it pending, then
// verify-code turns the pending mark into a stored number with a fresh id. Removal goes by that
// id. The settings are shared by three routes, one for the group fields and one for each of two
// switches.
json& phone(json& data) {
  json& p = data["phone"];
  // The whole structure is filled at once, because the handlers index its parts without checking
  // for them.
  if (!p.is_object())
    p = {{"numbers", json::array()},
         {"pending", json::object()},
         {"settings",
          {{"groupsEnabled", false},
           {"groupsVerifiedOnly", false},
           {"groupTriggerPhrase", ""},
           {"imessageCardsEnabled", true},
           {"groupToolsDefault", false}}}};
  return p;
}

// The minimum of 8 counts the plus sign and spaces: "+1555010" passes and "+155501" does not. The
// length test runs first, so n[0] exists.
bool plausible_number(const std::string& n) {
  if (n.size() < 8 || n[0] != '+') return false;
  for (size_t i = 1; i < n.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(n[i])) && n[i] != ' ') return false;
  return true;
}

void install(FakeService& svc, bool) {
  svc.route("GET", "/app/phone/numbers", with_data(svc, [](json& data, const RecordedRequest&) {
              json& p = phone(data);
              return reply(200, json{{"numbers", p["numbers"]},
                                     {"textingNumbers", json::array({{{"display", "+1 (555) 010-7788"}}})},
                                     {"settings", p["settings"]},
                                     {"defaultGroupTrigger", "NorvaneBot"}});
            }));
  svc.route("POST", "/app/phone/request-code", with_data(svc, [](json& data, const RecordedRequest& req) {
              std::string number = text_of(body_of(req), "phone");
              if (!plausible_number(number))
                return error(400, "Enter the number in international form, like +15550100.");
              // The exact text is the key, so verify-code must send the number with the same
              // spacing. Asking again changes nothing.
              phone(data)["pending"][number] = true;
              return ok();
            }));
  svc.route(
      "POST", "/app/phone/verify-code", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
        json b = body_of(req);
        std::string number = text_of(b, "phone"), code = text_of(b, "code");
        json& p = phone(data);
        if (!p["pending"].contains(number)) return error(400, "Ask for a code first.");
        // Looks at the length and the one wrong code only. A refusal keeps the pending mark, so
        // another code can be tried.
        if (code.size() != 6 || code == "000000") return error(400, "That code is not right.");
        // Ends the pending state, so verifying the same number again needs a new request.
        p["pending"].erase(number);
        p["numbers"].push_back({{"id", svc.store().fresh_id("phone")}, {"phone_e164", number}, {"verified", true}});
        return ok();
      }));
  svc.route("POST", "/app/phone/remove", with_data(svc, [](json& data, const RecordedRequest& req) {
              return erase(phone(data)["numbers"], text_of(body_of(req), "id")) ? ok() : error(404, "Number not found");
            }));
  svc.route("POST", "/app/phone/settings", with_data(svc, [](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              json& s = phone(data)["settings"];
              // Other keys are ignored; the two remaining settings have their own routes below.
              for (const char* key : {"groupsEnabled", "groupsVerifiedOnly", "groupTriggerPhrase"})
                if (b.contains(key)) s[key] = b[key];
              return reply(200, json{{"settings", s}});
            }));
  for (auto [path, key] : {std::pair{"/app/phone/imessage-cards", "imessageCardsEnabled"},
                           {"/app/phone/group-tools-default", "groupToolsDefault"}}) {
    // The capture copies the key into the handler, which runs long after this loop has ended.
    svc.route("POST", path, with_data(svc, [key = key](json& data, const RecordedRequest& req) {
                json b = body_of(req);
                // Presence is tested first because indexing a missing key would add it as null.
                if (!b.contains("enabled") || !b["enabled"].is_boolean())
                  return error(400, "enabled must be a boolean");
                phone(data)["settings"][key] = b["enabled"];
                return ok();
              }));
  }
  svc.route("POST", "/app/phone/intro", with_data(svc, [](json&, const RecordedRequest& req) {
              // Only checks that a number was given; no state changes.
              return text_of(body_of(req), "phone").empty() ? error(400, "phone is required") : ok();
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(phone, install);

}  // namespace nv::test
