// Pages: the list with its search, project filter and sorts, single pages, public links, the
// global page and the AI rewrite. Records live in the shared store ("pages"); the memory page is
// the system page and cannot be deleted.
#include <algorithm>

#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// Serves pages from stored records and builds everything derived at reply time: served makes a
// copy, joins in the project and the linking tasks, and drops the content for lists. Handlers for
// a single page find it with page_of, change it in place and mostly answer through page_reply. The
// list route filters copies, sorts them and only then shapes them. Public and global state are
// flags on the record; making one page global clears the flag on the others, and a global page
// must be unset before it can be deleted.
std::string slug_of(const std::string& title) {
  std::string out;
  // A run of other characters becomes one dash, and none is put at the start: "Q3 Plan: Draft!"
  // gives "q3-plan-draft-", and the loop below trims the last dash. The unsigned type matters
  // because isalnum is undefined for negative values.
  for (unsigned char c : lower_ascii(title)) {
    if (std::isalnum(c)) out += static_cast<char>(c);
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // A title without letters or digits, such as "!!!", leaves nothing and becomes "untitled". The
  // cut to 80 comes after the trimming.
  return out.empty() ? "untitled" : out.substr(0, 80);
}

// A page as the service sends it: its size, its project as a record, the tasks that link to it;
// the list leaves the content out.
json served(json& data, const json& p, bool with_content) {
  // The project id is replaced by a small record, or by null when there is no such project.
  // content_size counts bytes and is taken from p, so list entries carry it although their content
  // is removed.
  json out = p;
  out.erase("project_id");
  out["content_size"] = p.value("content", std::string()).size();
  out["project"] = nullptr;
  if (const json* pr = find(records(data, "projects"), p.value("project_id", std::string())))
    out["project"] = {{"id", (*pr)["id"]}, {"name", (*pr)["name"]}, {"color", pr->value("color", json(nullptr))}};
  // Stored pages may lack these fields; filling them here gives every reply the same keys.
  for (const char* flag : {"is_public", "is_global"})
    if (!out.contains(flag)) out[flag] = false;
  if (!out.contains("share_url")) out["share_url"] = nullptr;
  json refs = json::array();
  // Links are stored on the tasks, so finding them means scanning all tasks for each page served.
  // A task that links the page twice appears twice.
  for (const auto& t : records(data, "tasks"))
    for (const auto& link : t.value("associated_pages", json::array()))
      if (link.value("id", "") == p.value("id", "")) refs.push_back({{"id", t["id"]}, {"title", t["title"]}});
  out["referencing_tasks"] = refs;
  if (!with_content) out.erase("content");
  return out;
}

// The sort is stable, so pages with equal keys keep their stored order. An empty or unknown sort
// name falls through to the most recently updated first.
void sort_pages(std::vector<json>& list, const std::string& sort) {
  auto s = [](const json& p, const char* k) { return p.value(k, std::string()); };
  auto size = [](const json& p) { return p.value("content", std::string()).size(); };
  std::stable_sort(list.begin(), list.end(), [&](const json& a, const json& b) {
    // Times are compared as text, which gives time order only while the stored values share a
    // format that sorts that way. A missing time reads as empty and comes last.
    if (sort == "created") return s(a, "created_at") > s(b, "created_at");
    if (sort == "title_asc") return lower_ascii(s(a, "title")) < lower_ascii(s(b, "title"));
    if (sort == "title_desc") return lower_ascii(s(a, "title")) > lower_ascii(s(b, "title"));
    if (sort == "size_desc") return size(a) > size(b);
    if (sort == "size_asc") return size(a) < size(b);
    return s(a, "updated_at") > s(b, "updated_at");
  });
}

json* page_of(json& data, const RecordedRequest& req) { return find(records(data, "pages"), segment(req, 2)); }
Reply page_reply(json& data, const json& p) { return reply(200, json{{"page", served(data, p, true)}}); }

void install(FakeService& svc, bool) {
  // Hands over the same shape the page list uses, without content.
  offer_to_projects(svc.store(), "page", "pages", [](json& data, const json& p) { return served(data, p, false); });
  svc.route("GET", "/app/pages", with_data(svc, [](json& data, const RecordedRequest& req) {
              std::string q = query(req, "q"), project = query(req, "projectId");
              std::vector<json> list;
              for (const auto& p : records(data, "pages")) {
                if (!project.empty() && p.value("project_id", "") != project) continue;
                // A page stays if either its title or its content matches.
                if (!contains_text(p.value("title", ""), q) && !contains_text(p.value("content", ""), q)) continue;
                list.push_back(p);
              }
              // Sorting has to come before served, because the size sorts read the content that
              // served removes. It reorders the copies in list, not the store.
              sort_pages(list, query(req, "sort"));
              json out = json::array();
              for (const auto& p : list) out.push_back(served(data, p, false));
              return reply(200, json{{"pages", out}, {"total", out.size()}});
            }));
  svc.route("POST", "/app/pages", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json b = body_of(req);
              std::string title = text_of(b, "title").empty() ? "Untitled" : text_of(b, "title");
              json p = {{"id", svc.store().fresh_id("page")},
                        {"title", title},
                        {"slug", slug_of(title)},
                        {"content", text_of(b, "content")},
                        {"created_at", svc.store().now()},
                        {"updated_at", svc.store().now()}};
              // New pages go to the front, so among equal sort keys the newest comes first.
              records(data, "pages").insert(records(data, "pages").begin(), p);
              return page_reply(data, p);
            }));
  svc.route("POST", "/app/pages/share/disable-all", with_data(svc, [](json& data, const RecordedRequest&) {
              // The flag and the address are cleared together, as in the single-page route, so no
              // private page keeps a link.
              for (auto& p : records(data, "pages")) {
                p["is_public"] = false;
                p["share_url"] = nullptr;
              }
              return ok();
            }));
  svc.route("POST", "/app/pages/improve-content", with_data(svc, [](json&, const RecordedRequest& req) {
              std::string content = text_of(body_of(req), "content");
              // The extra newline is added only if the text lacks one at its end, so "a" and "a\n"
              // both give "a", a blank line and the note. Nothing is stored.
              return reply(200, json{{"improved", content + (content.empty() || content.back() == '\n' ? "" : "\n") +
                                                      "\n_Tidied up by Norvane._\n"}});
            }));
  svc.route("GET", "/app/pages/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              return p ? page_reply(data, *p) : error(404, "Page not found");
            }));
  svc.route("PUT", "/app/pages/*", with_data(svc, [&svc](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              json b = body_of(req);
              // Values that are not strings are ignored, not refused. The title is written first
              // because the slug below may be made from it.
              for (const char* key : {"title", "content"})
                if (b.contains(key) && b[key].is_string()) (*p)[key] = b[key];
              // The memory page keeps its slug; others take the one sent, or one made from the title.
              if (p->value("system_name", "") != "memory")
                (*p)["slug"] =
                    text_of(b, "slug").empty() ? slug_of(p->value("title", "")) : slug_of(text_of(b, "slug"));
              // Three cases: no projectId leaves the project alone, a string sets it, and anything
              // else, such as null, takes the page out of its project.
              if (b.contains("projectId")) {
                if (b["projectId"].is_string()) (*p)["project_id"] = b["projectId"];
                else p->erase("project_id");
              }
              (*p)["updated_at"] = svc.store().now();
              return page_reply(data, *p);
            }));
  svc.route("DELETE", "/app/pages/*", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              // A page without the "deletable" field counts as deletable. This test comes first,
              // so a protected page that is also global answers 403, not 409.
              if (!p->value("deletable", true)) return error(403, "System pages cannot be deleted");
              if (p->value("is_global", false)) return error(409, "Unset global before deleting");
              // Both checks read through p before this point; after the erase p must not be used.
              erase(records(data, "pages"), segment(req, 2));
              return ok();
            }));
  svc.route("POST", "/app/pages/*/share", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              (*p)["is_public"] = true;
              (*p)["share_url"] = "https://norvane.app/p/" + p->value("slug", p->value("id", ""));
              // The address is stored rather than built on each read, so it holds the slug the
              // page had when shared, or its id if it had no slug.
              return page_reply(data, *p);
            }));
  svc.route("DELETE", "/app/pages/*/share", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              (*p)["is_public"] = false;
              (*p)["share_url"] = nullptr;
              return ok();
            }));
  svc.route("PUT", "/app/pages/*/global", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              // The limit is in bytes: 8000 passes and 8001 is refused. Checking before the loop
              // leaves the present global page in place on refusal.
              if (p->value("content", std::string()).size() > 8000)
                return error(400, "Global page content is too long");
              // The loop clears this page as well, so its own flag must be set afterwards. That
              // order leaves exactly one global page.
              for (auto& other : records(data, "pages")) other["is_global"] = false;
              (*p)["is_global"] = true;
              return ok();
            }));
  svc.route("DELETE", "/app/pages/*/global", with_data(svc, [](json& data, const RecordedRequest& req) {
              json* p = page_of(data, req);
              if (!p) return error(404, "Page not found");
              (*p)["is_global"] = false;
              return ok();
            }));
}

}  // namespace

FAKE_SERVICE_ROUTES(pages, install);

}  // namespace nv::test
