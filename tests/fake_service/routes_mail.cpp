// Agent e-mail inboxes: the list, creating and deleting, keys, the runbook each one starts, filter
// rules with their tester, and the activity log. Inboxes live in the shared store ("mailboxes",
// each naming its runbook by `runbook_id` and keeping its rules in `filters`).
#include "route_kit.hpp"

#include <algorithm>
#include <regex>

namespace nv::test {
namespace {

using namespace kit;

constexpr const char* kDomain = "agents.norvane.app";

// Makes the client's view from a copy, so the erased keys stay in the store. Rules are reduced to
// their number and the runbook id is resolved to an id and a name.
json served(json& data, const json& box) {
  json out = box;
  out.erase("runbook_id");
  out.erase("filters");
  out.erase("events");
  out["filter_count"] = box.value("filters", json::array()).size();
  if (!out.contains("filter_mode")) out["filter_mode"] = "all";
  // A box without a runbook looks up the empty id. When no record is found, as after the runbook
  // was removed, the reply carries null.
  const json* rb = find(records(data, "runbooks"), box.value("runbook_id", std::string()));
  out["runbook"] = rb ? json{{"id", (*rb)["id"]}, {"name", (*rb)["name"]}} : json(nullptr);
  return out;
}

// A key the inbox's API accepts; a new one every time.
std::string fresh_key(FakeService& svc) {
  // The key is derived from a fresh id, so asking again for the same inbox gives another one.
  std::string id = svc.store().fresh_id("key");
  std::string key = "nvmb_";
  // Produces 32 hex digits after the prefix by stepping a 64-bit number that wraps on overflow.
  // Each digit uses bits 59 to 62, since the high bits of such a sequence vary better than the low
  // ones: a shifted value of 26 masked with 15 is 10, the digit "a".
  for (size_t h = std::hash<std::string>{}(id), i = 0; i < 32; ++i, h = h * 6364136223846793005u + 1442695040888963407u)
    key += "0123456789abcdef"[(h >> 59) & 15];
  return key;
}

// Returns the stored list itself, so edits through the reference change the inbox. A missing or
// non-array value is first replaced with an empty list.
json& rules_of(json& box) {
  json& rules = box["filters"];
  if (!rules.is_array()) rules = json::array();
  return rules;
}

// Makes each rule's position equal to its index, from 0. It has to run after a rule is removed or
// the order changes, because the array order is what decides and the position only reports it.
void renumber(json& rules) {
  for (size_t i = 0; i < rules.size(); ++i) rules[i]["position"] = i;
}

// What the service logged for an inbox: made up once from its message count (received mail, a
// few ignored ones and runbook runs), newest first, so the log has more than one page.
json& events_of(const FakeService::Store& store, json& box) {
  // Looking up a missing key inserts null, which is no array, so the log is built on the first
  // request. After that the stored list is returned, even if the message count has changed.
  json& events = box["events"];
  if (events.is_array()) return events;
  events = json::array();
  // The cap also keeps the dates below valid: the last index, 29, falls on day 21 - 14 = 7. A
  // count of 0 gives an empty log.
  int count = std::min(box.value("message_count", 0), 30);
  static const char* senders[] = {"ana@example.com", "billing@vendor.example", "newsletter@news.example"};
  for (int i = 0; i < count; ++i) {
    // Two entries share a day, the even index at 15:30 and the odd one at 08:30, so time runs
    // backwards: 0 is the 21st at 15:30, 1 the 21st at 08:30, 2 the 20th at 15:30. Days below 10
    // get a leading zero.
    std::string day = std::to_string(21 - i / 2);
    std::string at = "2026-12-" + (day.size() < 2 ? "0" + day : day) + "T" + (i % 2 ? "08" : "15") + ":30:00Z";
    json e = {{"event_type", "received"},
              {"from_email", senders[i % 3]},
              {"subject", "Request #" + std::to_string(1000 + i)},
              {"detail", nullptr},
              {"error", nullptr},
              {"created_at", store.sample_time(at)}};
    // Indexes 3, 10, 17 and 24 become ignored mail, and 1, 6, 11 and so on become runbook runs.
    // The first index to meet both conditions would be 31, beyond the cap, so neither overwrites
    // the other.
    if (i % 7 == 3) e["event_type"] = "filtered", e["detail"] = "Matched an ignore rule";
    if (i % 5 == 1) e["event_type"] = "runbook_started", e["detail"] = "Weekly review";
    events.push_back(e);
  }
  return events;
}

// What a new rule may name as its field. rule_matches treats a name it does not test for as
// "subject_or_body", so a field added here needs a branch there.
const char* kFields[] = {"subject", "body", "from", "subject_or_body"};
// The modes the settings route accepts. test_mail decides on "all" first and tells the other two
// apart when no rule matches.
const char* kModes[] = {"all", "only_matching", "ignore_matching"};

// Compares by text, since the string on one side makes == compare characters and not the list's
// pointers.
bool one_of(const std::string& v, const auto& list) {
  return std::find(std::begin(list), std::end(list), v) != std::end(list);
}

bool rule_matches(const json& rule, const std::string& from, const std::string& subject, const std::string& text) {
  std::string field = rule.value("field", ""), value = rule.value("value", "");
  if (field == "subject") return contains_text(subject, value);
  if (field == "body") return contains_text(text, value);
  if (field == "from") return contains_text(from, value);
  // Reached by "subject_or_body": a hit in either text is enough.
  return contains_text(subject, value) || contains_text(text, value);
}

// The tester: the first enabled rule that matches decides; without one the mode does.
json test_mail(const json& box, const json& b) {
  std::string mode = box.value("filter_mode", "all");
  // This mode returns before the rules are read, so even a matching discard rule has no effect
  // under it.
  if (mode == "all") return {{"kept", true}, {"summary", "Kept — this inbox keeps every email."}};
  const json rules = box.value("filters", json::array());
  for (size_t i = 0; i < rules.size(); ++i) {
    const json& r = rules[i];
    // A disabled rule is skipped but keeps its number: with rule 1 disabled and rule 2 matching,
    // the summary says "matches rule 2", as in the list the user sees.
    if (!r.value("enabled", true)) continue;
    if (!rule_matches(r, text_of(b, "from"), text_of(b, "subject"), text_of(b, "text"))) continue;
    // The matching rule's action outranks the mode, so a discard rule ignores the mail under
    // "only_matching" too.
    bool kept = r.value("action", "") == "allow";
    return {{"kept", kept},
            {"summary", std::string(kept ? "Kept" : "Ignored") + " — matches rule " + std::to_string(i + 1) + "."}};
  }
  // With no match the mode's name tells the result: "ignore_matching" ignores just what matches
  // and keeps this mail, "only_matching" does the opposite.
  bool kept = mode == "ignore_matching";
  return {{"kept", kept}, {"summary", std::string(kept ? "Kept" : "Ignored") + " — no rule matches."}};
}

// Registers the routes. The handlers get the stored data by reference and change it in place. The
// seed flag is not used here.
void install(FakeService& svc, bool) {
  // The list reply is a plain list.
  svc.route("GET", "/app/mailboxes", with_data(svc, [](json& data, const RecordedRequest&) {
              json out = json::array();
              for (const auto& box : records(data, "mailboxes")) out.push_back(served(data, box));
              return reply(200, out);
            }));
  svc.route("POST", "/app/mailboxes", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              std::string local = text_of(body_of(req), "localPart");
              // The whole text must match: 1 to 64 characters, with a letter or digit at both ends
              // and dots, dashes and underscores allowed between. "a" and "a-b" pass, while "a-"
              // and the empty text do not. Being static, the pattern is compiled once.
              static const std::regex valid("[a-z0-9]([a-z0-9._-]{0,62}[a-z0-9])?");
              if (!std::regex_match(local, valid))
                return error(400, "Use lower-case letters, numbers, dots, dashes or underscores.");
              std::string address = local + "@" + kDomain;
              json& boxes = records(data, "mailboxes");
              for (const auto& box : boxes)
                if (box.value("email_address", "") == address) return error(409, "That address is already taken.");
              // A new inbox has no runbook_id, so the list shows its runbook as null, and its
              // message count of 0 gives it an empty log.
              json box = {{"id", svc.store().fresh_id("mailbox")},
                          {"email_address", address},
                          {"message_count", 0},
                          {"created_at", svc.store().now()},
                          {"filter_mode", "all"},
                          {"filters", json::array()}};
              box["api_key"] = fresh_key(svc);
              boxes.push_back(box);
              return reply(200, json{{"id", box["id"]}, {"email_address", address}, {"api_key", box["api_key"]}});
            }));
  svc.route("PUT", "/app/mailboxes/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              // Path segments count from 0, so in /app/mailboxes/<id> the id is segment 2; a
              // rule's id, further on, is segment 4.
              json* box = find(records(data, "mailboxes"), segment(req, 2));
              if (!box) return error(404, "Inbox not found");
              json b = body_of(req);
              // Without the key the runbook stays as it is. An id must name an existing runbook,
              // and null detaches it. Detaching erases the key and does not store null, because
              // served() reads it as a string with a default for the absent case.
              if (b.contains("runbookId")) {
                if (b["runbookId"].is_string() && find(records(data, "runbooks"), b["runbookId"].get<std::string>()))
                  (*box)["runbook_id"] = b["runbookId"];
                else if (b["runbookId"].is_null()) box->erase("runbook_id");
                else return error(404, "Runbook not found");
              }
              return ok();
            }));
  // The rules and the log are stored inside the inbox, so they go with it.
  svc.route("DELETE", "/app/mailboxes/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              return erase(records(data, "mailboxes"), segment(req, 2)) ? ok() : error(404, "Inbox not found");
            }));
  // Overwrites the old key. The reply does not contain the new one; a client finds it in the list,
  // where served() leaves api_key in place.
  svc.route("POST", "/app/mailboxes/*/regenerate-key", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* box = find(records(data, "mailboxes"), segment(req, 2));
              if (!box) return error(404, "Inbox not found");
              (*box)["api_key"] = fresh_key(svc);
              return ok();
            }));

  // Filters: every handler below works on one inbox.
  auto on_box = [&svc](auto fn) {
    // Wraps a handler so that it starts with the inbox already found; an unknown id is answered
    // here with 404. The Reply return type is spelled out so that both returns agree on it.
    return with_data(svc, [fn](json& data, const RecordedRequest& req) -> Reply {
      json* box = find(records(data, "mailboxes"), segment(req, 2));
      if (!box) return error(404, "Inbox not found");
      return fn(*box, req);
    });
  };
  svc.route("GET", "/app/mailboxes/*/filters", on_box([](json& box, const RecordedRequest&) {
              return reply(200, json{{"filter_mode", box.value("filter_mode", "all")},
                                     {"filters", rules_of(box)},
                                     {"email_address", box["email_address"]}});
            }));
  svc.route("PUT", "/app/mailboxes/*/filters/settings", on_box([](json& box, const RecordedRequest& req) {
              std::string mode = text_of(body_of(req), "filterMode");
              // Checked before anything is stored, so an unknown or missing mode leaves the old
              // one in force.
              if (!one_of(mode, kModes)) return error(400, "Unknown filter mode");
              box["filter_mode"] = mode;
              return reply(200, json{{"filter_mode", mode}});
            }));
  svc.route("POST", "/app/mailboxes/*/filters", on_box([&svc](json& box, const RecordedRequest& req) {
              json b = body_of(req);
              std::string action = text_of(b, "action"), field = text_of(b, "field"), value = text_of(b, "value");
              if (action != "allow" && action != "discard") return error(400, "Unknown action");
              if (!one_of(field, kFields)) return error(400, "Unknown field");
              if (text_of(b, "operator") != "contains") return error(400, "Unknown operator");
              if (value.empty() || value.size() > 500)
                return error(400, "A rule needs 1 to 500 characters to look for.");
              json& rules = rules_of(box);
              // The position is the list's length before the append, so the first rule gets 0 and
              // a new rule comes last, after the existing ones have had their chance to match.
              json rule = {{"id", svc.store().fresh_id("filter")},
                           {"action", action},
                           {"field", field},
                           {"operator", "contains"},
                           {"value", value},
                           {"enabled", true},
                           {"position", rules.size()}};
              rules.push_back(rule);
              return reply(200, json{{"filter", rule}});
            }));
  svc.route("PUT", "/app/mailboxes/*/filters/*", on_box([](json& box, const RecordedRequest& req) {
              json* rule = find(rules_of(box), segment(req, 4));
              if (!rule) return error(404, "Rule not found");
              json b = body_of(req);
              // Switching a rule on or off is the one change made here; other keys, or a value
              // that is not a boolean, are ignored and the rule comes back as it stands.
              if (b.contains("enabled") && b["enabled"].is_boolean()) (*rule)["enabled"] = b["enabled"];
              return reply(200, json{{"filter", *rule}});
            }));
  svc.route("DELETE", "/app/mailboxes/*/filters/*", on_box([](json& box, const RecordedRequest& req) {
              if (!erase(rules_of(box), segment(req, 4))) return error(404, "Rule not found");
              // Closes the gap: after removing the middle of positions 0, 1 and 2, the remaining
              // two are 0 and 1.
              renumber(rules_of(box));
              return ok();
            }));
  svc.route("POST", "/app/mailboxes/*/filters/reorder", on_box([](json& box, const RecordedRequest& req) {
              json order = body_of(req).value("order", json::array());
              json& rules = rules_of(box);
              if (!order.is_array() || order.size() != rules.size())
                return error(400, "The order must name every rule once.");
              // The new order is collected as copies in a separate list, so an unknown id can
              // still be refused with the stored rules untouched.
              json sorted = json::array();
              for (const auto& id : order) {
                json* rule = id.is_string() ? find(rules, id.get<std::string>()) : nullptr;
                if (!rule) return error(400, "The order must name every rule once.");
                sorted.push_back(*rule);
              }
              rules = sorted;
              renumber(rules);
              return reply(200, json{{"filters", rules}});
            }));
  // Tries the mail in the body against the inbox's mode and rules and stores nothing.
  svc.route("POST", "/app/mailboxes/*/filters/test",
            on_box([](json& box, const RecordedRequest& req) { return reply(200, test_mail(box, body_of(req))); }));

  svc.route(
      "GET", "/app/mailboxes/*/logs", on_box([&svc](json& box, const RecordedRequest& req) {
        const json& events = events_of(svc.store(), box);
        // Text that is not a number parses as 0 and is raised to 1, a missing limit gives 25, and
        // 500 is cut to 100.
        size_t limit = std::clamp<size_t>(std::strtoul(query(req, "limit", "25").c_str(), nullptr, 10), 1, 100);
        // The offset is held to the log's length, so a page past the end is empty and the sum in
        // the loop cannot wrap. With 30 events, offset 25 and limit 25 give the last 5, and the
        // total still says 30.
        size_t offset = std::min<size_t>(std::strtoul(query(req, "offset", "0").c_str(), nullptr, 10), events.size());
        json page = json::array();
        for (size_t i = offset; i < events.size() && i < offset + limit; ++i) page.push_back(events[i]);
        return reply(200, json{{"events", page}, {"total", events.size()}, {"email_address", box["email_address"]}});
      }));
}

}  // namespace

FAKE_SERVICE_ROUTES(mail, install);

}  // namespace nv::test
