// Chat conversations: the History list with its search, one conversation's messages, and the
// row actions (pin, rename, icon, archive, share, delete).
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string>

#include "base/ascii.hpp"
#include "fake_service.hpp"
#include "routes_chat_tools.hpp"
#include "store.hpp"

namespace nv::test {
namespace {

using nlohmann::json;

// Answers the chat routes from one JSON list of conversations held in memory. Most routes check
// authorisation, lock the mutex and then read or edit the list in place; those for a single
// conversation go through the with_conversation wrapper, which finds it by id first. Quick chat
// records the question and the whole reply before it returns the reply as a series of timed
// events. The same list is offered to projects through a set of callbacks, and to the store for
// saving and restoring.
struct Conversations {
  std::mutex mutex;
  json list = json::array();  // newest first, each with its "messages"
  int next = 100;             // for the ids of created conversations
};

Reply answer(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply refused() { return answer(401, json{{"error", "unauthorized"}}); }

// Always gives an object, whatever was sent, because json's value() throws when called on anything
// else.
json body_of(const RecordedRequest& req) {
  json b = json::parse(req.body, nullptr, false);
  return b.is_discarded() || !b.is_object() ? json::object() : b;
}

// The id segment of /app/quick-chat/conversations/{id}[/...].
std::string id_of(const RecordedRequest& req) {
  const std::string prefix = "/app/quick-chat/conversations/";
  // The path must start with the prefix, as the routes that call this ensure. For
  // /app/quick-chat/conversations/conv-1/share the rest is conv-1/share and the result conv-1;
  // with no further slash, find gives npos and the whole rest is the id.
  std::string rest = req.path.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

// Works on a copy, so the stored conversation keeps its messages while rows and answers stay
// small.
json listed(const json& c) {
  json row = c;
  row.erase("messages");
  return row;
}

// The share body's settings on the conversation; answers the conversation's share settings.
json apply_share_body(const FakeService::Store& store, json& c, const json& b) {
  // Request names on the left, stored names on the right. The stored names sit directly on the
  // conversation, so they also appear in its History row.
  const std::pair<const char*, const char*> keys[] = {
      {"shareMode", "share_mode"},
      {"showModel", "show_model"},
      {"showPresence", "show_presence"},
      {"guestAppsMode", "guest_apps_mode"},
      {"guestAppSlugs", "guest_app_slugs"},
      {"guestAssetsMode", "guest_assets_mode"},
      {"guestResources", "guest_resources"},
      {"idleTimeoutMinutes", "idle_timeout_minutes"},
      {"lockWhenOwnerAway", "lock_when_owner_away"},
  };
  // Settings the body leaves out keep their value, which lets a PATCH send just what changed.
  for (const auto& [from, to] : keys)
    if (b.contains(from)) c[to] = b[from];
  // The password itself is not kept, just the fact that one is set. An empty one changes nothing;
  // removing it takes clearPassword.
  if (b.contains("password") && b["password"].is_string() && !b["password"].get<std::string>().empty())
    c["has_password"] = true;
  // Runs after the password check, so clearing wins when a body carries both.
  if (b.value("clearPassword", false)) c["has_password"] = false;
  // The three expiry steps run from weakest to strongest: a clear is overridden by expiresAt, and
  // that by expiresInMinutes. With 30 minutes, now_plus receives 1800.
  if (b.value("clearExpiry", false)) c["share_expires_at"] = nullptr;
  if (b.contains("expiresAt")) c["share_expires_at"] = b["expiresAt"];
  if (b.contains("expiresInMinutes") && b["expiresInMinutes"].is_number())
    c["share_expires_at"] = store.now_plus(b["expiresInMinutes"].get<std::int64_t>() * 60);
  json out = json::object();
  // Settings that were never made are left out of the answer, while the three fields after the
  // loop are always there, with defaults.
  for (const auto& [from, to] : keys)
    if (c.contains(to)) out[to] = c[to];
  out["is_public"] = c.value("is_public", false);
  out["has_password"] = c.value("has_password", false);
  out["share_expires_at"] = c.value("share_expires_at", json(nullptr));
  return out;
}

// Ids are fixed and stay below 100, where the counter for created ones begins, so new ids cannot
// clash with the samples. The entries are written newest first, as the list expects.
void seed_conversations(Conversations& d) {
  d.list = json::array({
      {{"id", "conv-1"},
       {"title", "Plan the launch"},
       {"updated_at", "2026-12-21T09:00:00Z"},
       {"created_at", "2026-12-20T09:00:00Z"},
       {"pinned", true},
       {"icon", "rocket-takeoff"},
       {"messages", json::array({
                        {{"id", "m-1"}, {"role", "user"}, {"content", "What is left for the launch?"}},
                        {{"id", "m-2"},
                         {"role", "assistant"},
                         {"model", "norvane/fast"},
                         {"content", "Two things:\n\n1. **Draft the launch post**\n2. Collect beta feedback"},
                         {"suggestions", {"Start the draft", "Who gives feedback?"}}},
                    })}},
      {{"id", "conv-2"},
       {"title", "Compare vector stores"},
       {"updated_at", "2026-12-19T09:00:00Z"},
       {"created_at", "2026-12-19T09:00:00Z"},
       {"project", {{"id", "p2"}, {"name", "Research"}, {"color", "#10b981"}}},
       {"messages", json::array({{{"id", "m-3"}, {"role", "user"}, {"content", "Which store is fastest?"}}})}},
  });
  // A few more, so the History has something to scroll, search and sort.
  const char* more[][3] = {{"conv-3", "Weekly review notes", "2026-12-18T09:00:00Z"},
                           {"conv-4", "Onboarding e-mail ideas", "2026-12-16T09:00:00Z"},
                           {"conv-5", "Pricing page questions", "2026-12-14T09:00:00Z"},
                           {"conv-6", "Support inbox summary", "2026-12-11T09:00:00Z"}};
  // The four conversations below take two message ids each, m-10 to m-17, clear of m-1 to m-3
  // above.
  int n = 10;
  for (const auto& [id, title, at] : more) {
    // The title doubles as the user's question and is quoted in the reply, so each sample reads as
    // a matching pair.
    d.list.push_back(
        {{"id", id},
         {"title", title},
         {"updated_at", at},
         {"created_at", at},
         {"messages", json::array({{{"id", "m-" + std::to_string(n++)}, {"role", "user"}, {"content", title}},
                                   {{"id", "m-" + std::to_string(n++)},
                                    {"role", "assistant"},
                                    {"model", "openai/gpt-4.1-mini"},
                                    {"cost_micros", 1200},
                                    {"content", std::string("Here is a short answer about **") + title + "**."}}})}});
  }
}

// The first words of a message, as the title of the chat it starts.
std::string title_of(const std::string& said) {
  // Without a line break find gives npos, and the minimum turns that into the full length.
  size_t end = std::min(said.find('\n'), said.size());
  if (end > 40) {
    // The limit is 40 bytes, not characters. If byte 40 continues a two-byte character that began
    // at byte 39, the cut moves back to 39 and drops that character whole.
    end = 40;
    while (end > 0 && (static_cast<unsigned char>(said[end]) & 0xC0) == 0x80) --end;  // whole characters
  }
  std::string title = said.substr(0, end);
  // A blank message, or one that starts with a line break, leaves nothing to show and falls back
  // to the default name.
  return title.find_first_not_of(' ') == std::string::npos ? "New chat" : title;
}

SseEvent piece(const std::string& event, const json& data, std::chrono::milliseconds delay = 0ms) {
  // The dump has no indentation and escapes line breaks, so the data stays on one line, as the
  // event format needs; the blank line ends the event. The replace handler substitutes invalid
  // UTF-8, on which dump would otherwise throw.
  return SseEvent{"event: " + event + "\ndata: " + data.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n",
                  delay};
}

// The reply typed out at the sample reply's pace: a piece every 40 ms, and at most 40 pieces,
// so a long message is answered in under two seconds.
std::vector<SseEvent> typed(const std::string& text) {
  constexpr size_t kMaxPieces = 40;
  // Rounds up so the piece count stays within the limit: 401 bytes give pieces of 11, while 100
  // bytes would give 3 and are raised to 8, making 13 pieces. Empty text gives none.
  const size_t size = std::max<size_t>(8, (text.size() + kMaxPieces - 1) / kMaxPieces);
  std::vector<SseEvent> pieces;
  for (size_t i = 0; i < text.size();) {
    // The last piece may be shorter. The loop below then stretches a piece over the rest of a
    // split character, so a two-byte character on bytes 7 and 8 makes the first piece 9 bytes
    // long. Pieces only grow, so the limit still holds.
    size_t n = std::min(size, text.size() - i);
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    pieces.push_back(piece("delta", {{"text", text.substr(i, n)}}, 40ms));
    i += n;
  }
  return pieces;
}

void chat_routes(FakeService& svc, bool seed) {
  // Shared by the handlers and callbacks below, which capture the pointer by value and so keep the
  // list alive after this function ends.
  auto d = std::make_shared<Conversations>();
  if (seed) seed_conversations(*d);
  svc.store().keep(
      "conversations",
      [d] {
        std::lock_guard lock(d->mutex);
        return json{{"list", d->list}, {"next", d->next}};
      },
      [d](const json& in) {
        std::lock_guard lock(d->mutex);
        // Replaces the whole list, samples included. The counter is restored with it so that later
        // ids do not repeat saved ones.
        d->list = in.at("list");
        d->next = in.at("next");
      });
  const std::string base = "/app/quick-chat/conversations";

  // Quick chat: the reply streamed in small pieces, like the assistant typing. A message without
  // a conversation (or with one the service does not know) starts a new one, named after the
  // message; the exchange is kept in its conversation, which moves to the top of the History.
  svc.route("POST", "/app/quick-chat", [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return answer(401, json{{"error", "not_authenticated"}});
    const json b = body_of(req);
    const std::string said = b.value("message", std::string());
    // An empty message is accepted and answered with a greeting, though it is stored as empty.
    const std::string text = said.empty() ? "Hello! This is the fake service answering." : "You said: " + said;
    std::vector<SseEvent> pieces;
    std::string conv_id, user_id, reply_id, turn;
    {
      // The lock covers finding, changing and reinserting the conversation as one step. The typed
      // pieces are built after it, from local copies.
      std::lock_guard lock(d->mutex);
      // A missing or non-string id becomes null, which equals no stored id and so leads to a new
      // conversation.
      const json asked = b.contains("conversationId") && b["conversationId"].is_string() ? b["conversationId"] : json();
      auto it = std::find_if(d->list.begin(), d->list.end(), [&](const json& c) { return c["id"] == asked; });
      json conv;
      if (it == d->list.end()) {
        // Conversations, messages and turns draw on the same counter. A first new chat gets
        // conv-100, m-101, m-102 and turn-103, and the next one conv-104.
        conv = {{"id", "conv-" + std::to_string(d->next++)},
                {"title", title_of(said)},
                {"created_at", svc.store().now()},
                {"messages", json::array()}};
      } else {
        // Copied out before the erase, which destroys the stored element; the copy goes back in at
        // the front.
        conv = *it;
        d->list.erase(it);
      }
      conv_id = conv["id"];
      user_id = "m-" + std::to_string(d->next++);
      reply_id = "m-" + std::to_string(d->next++);
      turn = "turn-" + std::to_string(d->next++);
      conv["updated_at"] = svc.store().now();
      conv["messages"].push_back({{"id", user_id}, {"role", "user"}, {"content", said}});
      // The full reply is stored here, before any of it is streamed, so the conversation's
      // messages already hold it while the pieces are still to be sent.
      conv["messages"].push_back({{"id", reply_id},
                                  {"role", "assistant"},
                                  {"model", b.value("model", std::string("norvane/fast"))},
                                  {"content", text}});
      pieces.push_back(piece("start", {{"conversationId", conv_id}, {"turnId", turn}}));
      if (it == d->list.end())
        pieces.push_back(piece("title", {{"conversationId", conv_id}, {"title", conv["title"]}}));
      // Inserting at the front keeps the list newest first. The conversation is moved from, so
      // whatever still needs its fields must run before this.
      d->list.insert(d->list.begin(), std::move(conv));
    }
    for (auto& p : typed(text)) pieces.push_back(std::move(p));
    // The card is optional, and goes between the last piece of text and the closing event.
    if (auto ad = sponsored_card(req, said)) pieces.push_back(piece("ad", *ad));
    // Repeats the reply in full with the stored message ids, so the streamed exchange can be tied
    // to its saved messages.
    pieces.push_back(
        piece("done",
              {{"conversationId", conv_id}, {"reply", text}, {"messageId", reply_id}, {"userMessageId", user_id}}));
    return Reply::events(pieces);
  });

  svc.route("GET", base, [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return refused();
    auto q = req.query.find("q");
    // Title and search text both pass through lower_ascii before the substring test. A missing or
    // empty q matches every title.
    std::string needle = q == req.query.end() ? "" : lower_ascii(q->second);
    std::lock_guard lock(d->mutex);
    json out = json::array();
    for (const auto& c : d->list) {
      // Archived conversations are hidden here but stay in the list, and can still be opened by
      // id.
      if (c.value("archived", false)) continue;
      if (!needle.empty() && lower_ascii(c.value("title", "")).find(needle) == std::string::npos) continue;
      out.push_back(listed(c));
    }
    return answer(200, json{{"conversations", out}});
  });
  // A conversation another screen starts (a project's or a runbook's set-up), empty at first.
  svc.route("POST", base, [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return refused();
    json b = json::parse(req.body, nullptr, false);
    if (!b.is_object()) b = json::object();
    std::lock_guard lock(d->mutex);
    json c = {{"id", "conv-" + std::to_string(d->next++)},
              {"title", b.value("title", "New chat")},
              {"agent_id", b.value("agent_id", json(nullptr))},
              {"agent_context", b.value("agent_context", json(nullptr))},
              {"updated_at", svc.store().now()},
              {"created_at", svc.store().now()},
              {"messages", json::array()}};
    // Inserts a copy, so c is still whole for the answer below.
    d->list.insert(d->list.begin(), c);
    return answer(200, json{{"conversation", listed(c)}});
  });
  svc.route("DELETE", base, [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return refused();
    std::lock_guard lock(d->mutex);
    // Must stay an array and not become null, since other routes insert at its beginning. The
    // counter is left alone, so ids of deleted conversations are not used again.
    d->list = json::array();
    return answer(200, json{{"ok", true}});
  });

  // Wraps a handler for one conversation: it answers 401 without authorisation and 404 for an
  // unknown id, and otherwise calls fn with the entry's iterator. The mutex is held throughout, so
  // fn must not lock it again.
  auto with_conversation = [&svc, d](auto fn) {
    return [&svc, d, fn](const RecordedRequest& req) {
      if (!svc.store().authorised(req)) return refused();
      std::lock_guard lock(d->mutex);
      std::string id = id_of(req);
      for (auto it = d->list.begin(); it != d->list.end(); ++it) {
        // fn has to return a Reply, because the lambda's deduced return type must agree with its
        // other returns. Returning at once also means the iterator is not used again after fn
        // erases the entry.
        if ((*it)["id"] == id) return fn(*d, it, req);
      }
      return answer(404, json{{"error", "not_found"}});
    };
  };
  using It = json::iterator;
  svc.route("GET", base + "/*", with_conversation([](Conversations&, It it, const RecordedRequest&) {
              return answer(200, json{{"messages", (*it)["messages"]},
                                      {"conversation", listed(*it)},
                                      {"shareUrl", it->value("shareUrl", json(nullptr))},
                                      {"crossSurfaceSync", false}});
            }));
  svc.route("PATCH", base + "/*", with_conversation([](Conversations&, It it, const RecordedRequest& req) {
              const json b = body_of(req);  // kept alive for the loop: items() only views it
              for (const auto& [k, v] : b.items()) {
                // Other keys are ignored without an error. Neither updated_at nor the place in the
                // list changes, so renaming or pinning does not reorder the History.
                if (k == "pinned" || k == "title" || k == "icon" || k == "archived") (*it)[k] = v;
              }
              return answer(200, json{{"conversation", listed(*it)}});
            }));
  svc.route("DELETE", base + "/*", with_conversation([](Conversations& c, It it, const RecordedRequest&) {
              // This is why handlers also receive the Conversations: the iterator alone cannot
              // remove the entry from its list.
              c.list.erase(it);
              return answer(200, json{{"ok", true}});
            }));
  svc.route("POST", base + "/*/share", with_conversation([&svc](Conversations&, It it, const RecordedRequest& req) {
              (*it)["is_public"] = true;
              (*it)["shareUrl"] = "https://norvane.app/qc/share-" + (*it)["id"].get<std::string>();
              // is_public is set before this call, so the returned settings already report it. The
              // link is built from the id alone, so sharing again gives the same one.
              json out = apply_share_body(svc.store(), *it, body_of(req));
              out["shareUrl"] = (*it)["shareUrl"];
              return answer(200, out);
            }));
  svc.route("PATCH", base + "/*/share", with_conversation([&svc](Conversations&, It it, const RecordedRequest& req) {
              // Settings can be changed only while the conversation is shared; before that the
              // answer is 409 and nothing is stored.
              if (!it->value("is_public", false)) return answer(409, json{{"error", "not shared"}});
              return answer(200, apply_share_body(svc.store(), *it, body_of(req)));
            }));
  svc.route("DELETE", base + "/*/share", with_conversation([](Conversations&, It it, const RecordedRequest&) {
              (*it)["is_public"] = false;
              // Drops the link but not the other share settings, so sharing again brings back the
              // earlier mode, expiry and password flag unless the new body changes them.
              it->erase("shareUrl");
              return answer(200, json{{"ok", true}});
            }));
  svc.route("POST", base + "/*/model", with_conversation([](Conversations&, It it, const RecordedRequest& req) {
              (*it)["model"] = body_of(req).value("model", "");
              return answer(200, json{{"ok", true}});
            }));
  // Deleting a message, and with cascade=true every later one of its conversation.
  svc.route("DELETE", "/app/quick-chat/messages/*", [&svc, d](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return refused();
    std::string id = req.path.substr(req.path.rfind('/') + 1);
    bool cascade = req.query.count("cascade") && req.query.at("cascade") == "true";
    std::lock_guard lock(d->mutex);
    // The path names just the message, so every conversation is searched until one holds it.
    for (auto& c : d->list) {
      json& messages = c["messages"];
      for (size_t i = 0; i < messages.size(); ++i) {
        if (messages[i].value("id", "") != id) continue;
        // The end is exclusive. For the third of five messages i is 2: cascade gives 5 and deletes
        // three, otherwise it is 3 and deletes one.
        size_t end = cascade ? messages.size() : i + 1;
        // The return follows directly, so the loop does not go on with indexes the erase has
        // shifted.
        messages.erase(messages.begin() + static_cast<long>(i), messages.begin() + static_cast<long>(end));
        return answer(200, json{{"ok", true}, {"deleted", end - i}});
      }
    }
    return answer(404, json{{"ok", false}, {"error", "Message not found"}});
  });
  // Conversations are items a project can hold.
  FakeService::Store::ProjectItems items;
  // Includes archived conversations, unlike the History route. These callbacks lock the mutex
  // themselves, so they must not be called with it held.
  items.list = [d] {
    std::lock_guard lock(d->mutex);
    json out = json::array();
    for (const auto& c : d->list) out.push_back(listed(c));
    return out;
  };
  // Stores the project value as given, replacing an earlier one. False means that no conversation
  // has this id.
  items.assign = [d](const std::string& id, const json& project) {
    std::lock_guard lock(d->mutex);
    for (auto& c : d->list)
      if (c["id"] == id) {
        c["project"] = project;
        return true;
      }
    return false;
  };
  // Deletes the conversation itself with its messages, not just its link to a project.
  items.remove = [d](const std::string& id) {
    std::lock_guard lock(d->mutex);
    for (auto it = d->list.begin(); it != d->list.end(); ++it)
      if ((*it)["id"] == id) {
        d->list.erase(it);
        return true;
      }
    return false;
  };
  svc.store().project_items["chat"] = std::move(items);

  // Accepts any turn id and changes nothing; the request just has to be authorised.
  svc.route("POST", "/app/quick-chat/turns/*/background", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return refused();
    return answer(200, json{{"ok", true}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(chat, chat_routes);

}  // namespace nv::test
