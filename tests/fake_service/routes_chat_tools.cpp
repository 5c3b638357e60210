// The chat's tools: saved prompt templates, the public prompt library, prompt improvement, the
// sharing of one message, and sponsored cards with local stand-ins for their beacon, click and
// checkout addresses.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/ascii.hpp"
#include "routes_chat_tools.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using nlohmann::json;

// One instance is shared by the template, library and improve-prompt handlers and by the save and
// restore callbacks; its mutex guards the other fields while requests are served.
struct ToolsData {
  std::mutex mutex;
  json templates = json::array();
  json library = json::array();
  // Number for the next created template. It only grows as templates are added, so deleting one
  // does not free its id for reuse.
  int next_id = 1;
};

Reply answer(int status, const json& body) { return Reply::json(status, body.dump()); }

// Parsing with exceptions off turns malformed JSON into a discarded value. That and any non-object
// become an empty object, because value() throws on other types; callers then see a bad body as
// one with its fields missing.
json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_discarded() || !b.is_object() ? json::object() : b;
}

// For "/app/quick-chat/templates/tmpl-2" this gives "tmpl-2". A path ending in a slash gives an
// empty string, which matches no seeded or created id.
std::string last_segment(const RecordedRequest& req) { return req.path.substr(req.path.rfind('/') + 1); }

// Only the item's text is lowered here, so the needle must already be in lower case. A missing key
// reads as an empty string and so matches no non-empty needle.
bool contains(const json& item, const char* key, const std::string& needle) {
  return lower_ascii(item.value(key, std::string())).find(needle) != std::string::npos;
}

// Replaces both lists rather than adding to them. The seeded ids have the form "tmpl-1", while
// created ones start with "tmpl-new-", so next_id can start at 1 without a clash.
void seed_tools(ToolsData& d) {
  d.templates = json::array({
      {{"id", "tmpl-1"},
       {"name", "Weekly status update"},
       {"content", "Write my weekly status update from the tasks I closed this week."}},
      {{"id", "tmpl-2"},
       {"name", "Meeting notes"},
       {"content", "Turn these notes into a summary with action items:\n"}},
  });
  d.library = json::array({
      {{"id", "lib-1"},
       {"name", "Explain like I'm new"},
       {"description", "A plain explanation of any topic"},
       {"prompt", "Explain this to me as if I were new to the field, with one example:"}},
      {{"id", "lib-2"},
       {"name", "Email reply"},
       {"description", "A short, friendly reply"},
       {"prompt", "Draft a short, friendly reply to this email:"}},
      {{"id", "lib-3"},
       {"name", "Weekly planning"},
       {"description", ""},
       {"prompt", "Plan my week: list the three most important things first."}},
  });
}

// Checks the name and content a template is saved with; answers the error reply, if any.
std::optional<Reply> invalid_template(const json& b) {
  // The order of the tests matters: operator[] on a const object needs the key to exist, and get
  // needs a string. The name is checked first, so a body lacking both fields reports only the
  // name.
  if (!b.contains("name") || !b["name"].is_string() || b["name"].get<std::string>().empty())
    return answer(400, json{{"ok", false}, {"error", "A name is required"}});
  if (!b.contains("content") || !b["content"].is_string() || b["content"].get<std::string>().empty())
    return answer(400, json{{"ok", false}, {"error", "Content is required"}});
  // An empty optional means the template is valid, and callers may then read both fields directly.
  return std::nullopt;
}

void chat_tools_routes(FakeService& svc, bool seed) {
  // The handlers outlive this function, so each holds a shared_ptr copy that keeps the data alive.
  auto d = std::make_shared<ToolsData>();
  if (seed) seed_tools(*d);
  // Saves and restores the templates together with next_id, so that a template created after a
  // restore cannot take the id of a restored one. The library is left out because no route changes
  // it.
  svc.store().keep(
      "prompt_templates",
      [d] {
        std::lock_guard lock(d->mutex);
        return json{{"templates", d->templates}, {"next_id", d->next_id}};
      },
      [d](const json& in) {
        std::lock_guard lock(d->mutex);
        d->templates = in.at("templates");
        d->next_id = in.at("next_id");
      });
  // Wraps a handler so that it runs only for an authorised request and with the mutex held until
  // its reply is built. Handlers passed here must not lock the mutex themselves, as std::mutex is
  // not recursive.
  auto guarded = [&svc, d](auto fn) {
    return [&svc, d, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
      std::lock_guard lock(d->mutex);
      return fn(*d, req);
    };
  };
  const std::string templates = "/app/quick-chat/templates";

  svc.route("GET", templates, guarded([](ToolsData& t, const RecordedRequest&) {
              return answer(200, json{{"ok", true}, {"templates", t.templates}});
            }));
  svc.route(
      "POST", templates, guarded([](ToolsData& t, const RecordedRequest& req) {
        json b = body_of(req);
        if (auto bad = invalid_template(b)) return *bad;
        // The first template created gets "tmpl-new-1". Only the name and content are copied, so
        // other fields in the body are dropped.
        json item{{"id", "tmpl-new-" + std::to_string(t.next_id++)}, {"name", b["name"]}, {"content", b["content"]}};
        t.templates.push_back(item);
        return answer(200, json{{"ok", true}, {"template", item}});
      }));
  svc.route("PUT", templates + "/*", guarded([](ToolsData& t, const RecordedRequest& req) {
              json b = body_of(req);
              // The body is checked before the id is looked up, so a bad body sent to an unknown
              // id answers 400, not 404.
              if (auto bad = invalid_template(b)) return *bad;
              // The loop takes references because the edit is made in place; the template keeps
              // its id and its position in the list.
              for (auto& item : t.templates) {
                if (item["id"] != last_segment(req)) continue;
                item["name"] = b["name"];
                item["content"] = b["content"];
                return answer(200, json{{"ok", true}, {"template", item}});
              }
              return answer(404, json{{"ok", false}, {"error", "Template not found"}});
            }));
  svc.route("DELETE", templates + "/*", guarded([](ToolsData& t, const RecordedRequest& req) {
              auto& list = t.templates;
              auto it =
                  std::find_if(list.begin(), list.end(), [&](const json& x) { return x["id"] == last_segment(req); });
              // This must come before the erase, which needs an iterator to a real element.
              // Deleting the same template twice therefore answers 404 the second time.
              if (it == list.end()) return answer(404, json{{"ok", false}, {"error", "Template not found"}});
              list.erase(it);
              return answer(200, json{{"ok", true}});
            }));

  svc.route("GET", "/app/quick-chat/prompt-library", guarded([](ToolsData& t, const RecordedRequest& req) {
              auto q = req.query.find("q");
              // Lowered here because contains expects it; an absent q becomes an empty needle.
              std::string needle = q == req.query.end() ? "" : lower_ascii(q->second);
              json out = json::array();
              for (const auto& p : t.library) {
                // An empty needle lets the whole library through. With the seeded prompts, q=WEEK
                // becomes "week" and keeps only lib-3. No match still answers 200, with an empty
                // list.
                if (needle.empty() || contains(p, "name", needle) || contains(p, "description", needle) ||
                    contains(p, "prompt", needle))
                  out.push_back(p);
              }
              return answer(200, json{{"ok", true}, {"prompts", out}});
            }));
  svc.route("GET", "/app/quick-chat/prompt-library/*", guarded([](ToolsData& t, const RecordedRequest& req) {
              for (const auto& p : t.library)
                if (p["id"] == last_segment(req)) return answer(200, json{{"ok", true}, {"prompt", p}});
              return answer(404, json{{"ok", false}, {"error", "Prompt not found"}});
            }));
  svc.route("POST", "/app/quick-chat/improve-prompt", guarded([](ToolsData&, const RecordedRequest& req) {
              std::string prompt = body_of(req).value("prompt", std::string());
              if (prompt.empty()) return answer(400, json{{"error", "A prompt is required"}});
              // The improvement is a fixed sentence put before the prompt, so the same prompt
              // gives the same result each time and a test can compare it exactly.
              return answer(200, json{{"improved",
                                       "Please help me with the following, step by step, and say what you "
                                       "assumed: " +
                                           prompt}});
            }));
}

// The title goes into the markup unescaped, so callers pass fixed plain text.
Reply page(const std::string& title) {
  return Reply::text(200, "<!doctype html><title>" + title + "</title><h1>" + title + "</h1>", "text/html");
}

// Uses the Host header, so links lead back to the address and port by which the client reached the
// service. Without that header the fallback carries no port.
std::string origin_of(const RecordedRequest& req) { return "http://" + req.header("host").value_or("127.0.0.1"); }

void sponsored_routes(FakeService& svc) {
  // The /_fake addresses answer without an authorisation check, unlike the two /app routes below.
  // The beacon is accepted by POST and by GET, and neither records anything.
  auto no_content = [](const RecordedRequest&) { return Reply::text(204, ""); };
  svc.route("POST", "/_fake/ads/impression", no_content);
  svc.route("GET", "/_fake/ads/impression", no_content);
  svc.route("GET", "/_fake/ads/click", [](const RecordedRequest&) { return page("A sponsor (fake service)"); });
  svc.route("GET", "/_fake/billing/checkout", [](const RecordedRequest&) { return page("Checkout (fake service)"); });
  svc.route("POST", "/app/quick-chat/ad-feedback", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    return answer(200, json{{"ok", true}});
  });
  svc.route("POST", "/app/billing/checkout-session", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    // A missing planType reads as an empty string and so gets the same 400 as an unknown plan.
    if (body_of(req).value("planType", std::string()) != "monthly") return answer(400, json{{"error", "Unknown plan"}});
    return answer(200, json{{"checkoutUrl", origin_of(req) + "/_fake/billing/checkout"}});
  });
}

void message_share_routes(FakeService& svc) {
  svc.route("POST", "/app/quick-chat/messages/*/share", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    std::string scope = body_of(req).value("scope", std::string());
    if (scope != "message" && scope != "conversation") return answer(400, json{{"error", "Unknown scope"}});
    // The wildcard sits mid-path, so last_segment would return "share". Cutting the prefix from
    // "/app/quick-chat/messages/m-7/share" leaves "m-7/share", and the next line keeps "m-7". The
    // link ends in "message-m-7" or "conversation-m-7": the id is the message's in both scopes.
    std::string id = req.path.substr(std::string("/app/quick-chat/messages/").size());
    id = id.substr(0, id.find('/'));
    return answer(200, json{{"shareUrl", "https://norvane.app/s/" + scope + "-" + id}});
  });
  svc.route("POST", "/app/quick-chat/messages/*/share/email", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "unauthorized"}});
    std::string to = body_of(req).value("toEmail", std::string());
    // The address only has to contain an "@"; a missing one reads as empty and is refused too. No
    // mail is sent.
    if (to.find('@') == std::string::npos) return answer(400, json{{"ok", false}, {"error", "Enter a valid email"}});
    return answer(200, json{{"ok", true}});
  });
}

}  // namespace

// Defined outside the unnamed namespace because the header declares it for other files. The word
// "sponsored" anywhere in the message, in any case, asks for a card; otherwise the result is
// empty.
std::optional<json> sponsored_card(const RecordedRequest& req, const std::string& said) {
  if (lower_ascii(said).find("sponsored") == std::string::npos) return std::nullopt;
  // Counts cards across the whole process, not per service, and is atomic because no lock is held
  // here. Each card's impression address thus differs, starting at n=1.
  static std::atomic<int> shown{0};
  const std::string base = origin_of(req) + "/_fake/ads";
  // The message also picks the render mode: "Sponsored inline" gives "inline", while "sponsored"
  // alone gives "frame".
  return json{{"impUrl", base + "/impression?n=" + std::to_string(++shown)},
              {"sessionId", "ad-session-1"},
              {"provider", "gravity"},
              {"placementId", "chat-reply"},
              {"clickUrl", base + "/click"},
              {"favicon", ""},
              {"brandName", "Tidewater Notes"},
              {"title", "Notes that file themselves"},
              {"adText", "Capture a thought; it lands in the right notebook."},
              {"cta", "Try it free"},
              {"renderMode", lower_ascii(said).find("inline") == std::string::npos ? "frame" : "inline"}};
}

namespace {

// Only the chat tools take the seed flag, as the other two groups keep no records to fill.
void chat_tools_and_sponsored(FakeService& svc, bool seed) {
  chat_tools_routes(svc, seed);
  message_share_routes(svc);
  sponsored_routes(svc);
}

}  // namespace

FAKE_SERVICE_ROUTES(chat_tools, chat_tools_and_sponsored);

}  // namespace nv::test
