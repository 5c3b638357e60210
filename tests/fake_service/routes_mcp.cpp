// MCP servers: the list, adding from a pasted configuration or the form, the configuration
// dialog, tests and their tools, and the chat's tool preference. Servers live in the shared store
// ("mcp_servers", each with its header values and tools, which the list never shows).
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// Answers the MCP server routes from one stored record per server, which the handlers change in
// place through the pointer that server_of returns. Pasted text first goes through sanitize, which
// splits it into usable and dropped entries and stores nothing; a separate POST hands entries to
// add_servers, which applies the same refusal check again. A new record has no tools until its
// test route succeeds and writes them, and the tools route reads that cache. Replies about created
// or listed servers pass through listed, while the config route gives the stored header values
// back.
json tools_for(const std::string& name) {
  return json::array({
      {{"name", "search_docs"},
       {"description", "Search the documentation of " + name + "."},
       {"inputSchema",
        {{"type", "object"},
         {"properties",
          {{"query", {{"type", "string"}, {"description", "What to look for"}}}, {"limit", {{"type", "integer"}}}}},
         {"required", {"query"}}}}},
      {{"name", "get_page"},
       {"description", "Read one page by its path."},
       {"inputSchema",
        {{"type", "object"},
         {"properties",
          {{"path", {{"type", "string"}}}, {"format", {{"type", "string"}, {"enum", {"markdown", "html"}}}}}},
         {"required", {"path"}}}}},
  });
}

// What the list shows of a server: never the header values or the tools themselves.
json listed(const json& s) {
  // Works on a copy, so erasing fields here leaves the stored record whole.
  json out = s;
  out.erase("headers");
  out.erase("tools");
  out.erase("transport");
  json names = json::array();
  // Read from s, because out has already lost its headers. It needs a named variable: items() only
  // refers to its object, and a temporary would be gone before the loop ran.
  const json headers = s.value("headers", json::object());
  for (const auto& [k, v] : headers.items()) names.push_back(k);
  out["hasHeaders"] = !names.empty();
  out["headerNames"] = names;
  return out;
}

// A server to add, or the reason it is refused: remote https servers only.
std::string refusal(const json& s) {
  // An empty result means accepted. The name is checked first, so an entry failing both rules
  // reports the name. rfind with position 0 can match only at the start, which makes it a
  // case-sensitive prefix test.
  std::string url = text_of(s, "url");
  if (text_of(s, "name").empty()) return "a name is required";
  if (url.rfind("https://", 0) != 0) return "only https servers are supported";
  return {};
}

// Entries are judged one by one, so a refused one does not stop the rest. The status is 200 even
// when every entry is dropped; the caller has to read "dropped", and the note appears only if
// something was created.
Reply add_servers(FakeService& svc, json& data, const json& wanted) {
  json created = json::array(), dropped = json::array();
  for (const auto& w : wanted) {
    if (auto why = refusal(w); !why.empty()) {
      dropped.push_back({{"name", text_of(w, "name")}, {"reason", "Skipped " + text_of(w, "name") + ": " + why}});
      continue;
    }
    // Reading w["name"] and w["url"] directly relies on refusal having passed. toolCount stays
    // null, meaning not yet tested, rather than 0. Headers that are not an object become an empty
    // one, since items() on an array would give listed its indexes as header names.
    json s = {{"id", svc.store().fresh_id("mcp")},
              {"name", w["name"]},
              {"url", w["url"]},
              {"enabled", true},
              {"toolCount", nullptr},
              {"transport", "streamable_http"},
              {"headers",
               w.value("headers", json::object()).is_object() ? w.value("headers", json::object()) : json::object()}};
    records(data, "mcp_servers").push_back(s);
    created.push_back(listed(s));
  }
  json out = {{"created", created}, {"dropped", dropped}};
  if (!created.empty()) out["note"] = "Run Test to discover the tools.";
  return reply(200, out);
}

json* server_of(json& data, const RecordedRequest& req) { return find(records(data, "mcp_servers"), segment(req, 2)); }

void install(FakeService& svc, bool) {
  svc.route("GET", "/app/mcp-servers/list", with_data(svc, [](json& data, const RecordedRequest&) {
              json out = json::array();
              for (const auto& s : records(data, "mcp_servers")) out.push_back(listed(s));
              return reply(200, json{{"servers", out}});
            }));
  // Cleans up a pasted configuration: {"mcpServers": {name: {url, headers}}} or a bare map.
  svc.route(
      "POST", "/app/mcp-servers/sanitize", with_data(svc, [](json&, const RecordedRequest& req) {
        // The last argument turns parse exceptions off, so bad text comes back as a discarded
        // value and is answered with 400.
        json parsed = json::parse(text_of(body_of(req), "config"), nullptr, false);
        if (parsed.is_discarded() || !parsed.is_object()) return error(400, "That is not a JSON object.");
        json map = parsed.contains("mcpServers") ? parsed["mcpServers"] : parsed;
        json servers = json::array(), dropped = json::array(), warnings = json::array();
        for (const auto& [name, s] : map.items()) {
          // An entry with both "command" and "url" goes on as a remote server; one with only
          // "command" is dropped.
          if (!s.is_object() || (s.contains("command") && !s.contains("url"))) {
            dropped.push_back({{"name", name}, {"reason", "local command servers are not supported"}});
            continue;
          }
          // The name is the map key, not a field inside the entry.
          json server = {{"name", name}, {"url", text_of(s, "url")}, {"headers", s.value("headers", json::object())}};
          if (auto why = refusal(server); !why.empty()) dropped.push_back({{"name", name}, {"reason", why}});
          else servers.push_back(server);
        }
        // Warns only for an empty map, such as {"mcpServers": {}}. When entries were dropped,
        // their reasons already explain the empty list.
        if (servers.empty() && dropped.empty()) warnings.push_back("No servers were found in the configuration.");
        return reply(200, json{{"servers", servers}, {"dropped", dropped}, {"warnings", warnings}, {"usedLlm", false}});
      }));
  svc.route("POST", "/app/mcp-servers", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              // A body without a "servers" array is taken as one server and wrapped, so the form
              // and the pasted list share add_servers.
              json wanted = b.contains("servers") && b["servers"].is_array() ? b["servers"] : json::array({b});
              return add_servers(svc, data, wanted);
            }));
  svc.route("PATCH", "/app/mcp-servers/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* s = server_of(data, req);
              if (!s) return error(404, "Server not found");
              json b = body_of(req);
              // Passing a non-empty name leaves the decision to the address rule alone. The check
              // comes before any write, so a refused PATCH changes nothing.
              if (b.contains("url") && !refusal({{"name", "x"}, {"url", b["url"]}}).empty())
                return error(400, "only https servers are supported");
              // Only these keys are taken from the body, which keeps the id and the test results
              // out of its reach. A sent value replaces the old one whole: new headers are not
              // merged with the stored ones.
              for (const char* key : {"enabled", "name", "url", "transport", "headers"})
                if (b.contains(key)) (*s)[key] = b[key];
              // The last test result belonged to the former address or headers. Presence counts,
              // not difference, so sending the same url again clears it too.
              if (b.contains("url") || b.contains("headers")) s->erase("lastStatus");
              return ok();
            }));
  svc.route("DELETE", "/app/mcp-servers/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              return erase(records(data, "mcp_servers"), segment(req, 2)) ? ok() : error(404, "Server not found");
            }));
  svc.route("GET", "/app/mcp-servers/*/config", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* s = server_of(data, req);
              if (!s) return error(404, "Server not found");
              json config = {{"name", (*s)["name"]},
                             {"url", (*s)["url"]},
                             {"transport", s->value("transport", "streamable_http")},
                             {"headers", s->value("headers", json::object())}};
              if (s->value("authType", "") == "oauth") config["authType"] = "oauth";
              return reply(200, json{{"config", config}});
            }));
  // A test "connects" to any server whose address names no failing host, and caches its tools.
  svc.route("POST", "/app/mcp-servers/*/test", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* s = server_of(data, req);
              if (!s) return error(404, "Server not found");
              // Looks for "fail" anywhere in the address, path included.
              if (s->value("url", "").find("fail") != std::string::npos) {
                (*s)["lastStatus"] = "error";
                (*s)["lastError"] = "The server did not answer.";
                // A failed test is still a completed request, hence status 200 with "ok" false.
                // Tools cached by an earlier success stay in the record.
                return reply(200, json{{"ok", false}, {"error", "The server did not answer."}});
              }
              (*s)["tools"] = tools_for(s->value("name", ""));
              (*s)["toolCount"] = (*s)["tools"].size();
              (*s)["lastStatus"] = "ok";
              // Removes the message of an earlier failure, which would otherwise stand beside the
              // "ok" status.
              s->erase("lastError");
              (*s)["toolsCachedAt"] = svc.store().now();
              return reply(200, json{{"ok", true}, {"toolCount", (*s)["toolCount"]}});
            }));
  svc.route("GET", "/app/mcp-servers/*/tools", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* s = server_of(data, req);
              if (!s) return error(404, "Server not found");
              // Before the first successful test this answers an empty array and a null time. The
              // json(nullptr) default makes value() return json, which can hold either null or a
              // stored time.
              return reply(200, json{{"tools", s->value("tools", json::array())},
                                     {"toolsCachedAt", s->value("toolsCachedAt", json(nullptr))}});
            }));
  svc.route("POST", "/app/mcp-servers/tool-preference", with_data(svc, [](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              std::string mode = text_of(b, "mode");
              if (mode != "pinned" && mode != "auto") return error(400, "mode must be pinned or auto");
              // Keeps the whole body under its capability, so a later choice for the same
              // capability replaces the earlier one. Indexing creates the outer object on first
              // use.
              data["mcp_tool_preferences"][text_of(b, "capability")] = b;
              return ok();
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(mcp, install);

}  // namespace nv::test
