// The project template catalogue the chat composer offers (starting one goes through the projects
// and conversations routes). Logos come from the service itself.
#include "route_kit.hpp"

namespace nv::test {
namespace {

using namespace kit;

// The second parameter stays unnamed because the catalogue is the same whether or not the store is
// seeded, and the handler keeps nothing in the store.
void install(FakeService& svc, bool) {
  svc.route("GET", "/app/project-templates", [&svc](const RecordedRequest& req) {
    if (!svc.store().authorised(req)) return unauthorised();
    // The logo address is joined from the service's base URL at request time, so "gmail" ends in
    // /brand-assets/apps/gmail.svg on whatever base the service reports.
    auto app = [&svc](const char* slug, const char* name) {
      return json{{"slug", slug},
                  {"name", name},
                  {"logo", svc.base_url() + "/brand-assets/apps/" + slug + ".svg"},
                  {"missing", false}};
    };
    // An app can be asked for in two ways: required_apps names a fixed one, while app_groups
    // offers a choice within a group. Here Gmail is fixed and the chat group may be left empty.
    json launch = {{"id", "ptpl-launch"},
                   {"name", "Product launch"},
                   {"icon", "bi-rocket-takeoff"},
                   {"summary", "Plan the posts, the e-mails and the launch-day checklist."},
                   {"required_apps", json::array({app("gmail", "Gmail")})},
                   {"app_groups", json::array({{{"id", "chat"},
                                                {"label", "Team chat"},
                                                {"required", false},
                                                {"options", json::array({app("slack", "Slack")})}}})},
                   {"starter_prompt", "Help me launch our product on the 15th: posts, e-mails and a checklist."},
                   {"customization_notes", "Say who the launch is for."}};
    // The reverse case of the launch template: no fixed app, but a group that must be filled, and
    // empty customization_notes. The explicit json::array calls matter, since a bare brace list of
    // string-led pairs would turn into an object.
    json research = {{"id", "ptpl-research"},
                     {"name", "Market research"},
                     {"icon", "🔎"},
                     {"summary", "Collect sources, compare competitors, write a summary page."},
                     {"required_apps", json::array()},
                     {"app_groups", json::array({{{"id", "notes"},
                                                  {"label", "Notes"},
                                                  {"required", true},
                                                  {"options", json::array({app("notion", "Notion")})}}})},
                     {"starter_prompt", "Research the market for team chat tools and summarise it on a page."},
                     {"customization_notes", ""}};
    return reply(200, json{{"categories",
                            json::array({{{"name", "Get started"}, {"templates", json::array({launch, research})}}})},
                           {"projectWizard", true}});
  });
}

}  // namespace

FAKE_SERVICE_ROUTES(project_templates, install);

}  // namespace nv::test
