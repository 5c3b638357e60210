// The sample service's "@" search and model catalogue, reached as the page reaches them: through
// the quick-chat pass-through.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct SampleLookups : testing::Test {
  TestContext t{false};
  void SetUp() override {
    // The service has to exist and its address be in the environment before the first command
    // runs, since the commands find it through that variable.
    t.service = std::make_unique<FakeService>(true);
    t.env["DESKTOP_QM_BASE_URL"] = t.service->base_url();
    t.sign_in();
  }
  // Unwraps the service's JSON from the command's answer. A status other than 200 is recorded as a
  // failure but its JSON is still returned.
  Value get(const std::string& path) {
    auto r = t.call("quick_chat_request", Value{{"args", {{"method", "GET"}, {"path", path}}}});
    EXPECT_TRUE(r.ok()) << r.error();
    EXPECT_EQ((*r)["status"], 200) << path;
    return r.ok() ? (*r)["json"] : Value();
  }
  // Joins type and id into strings such as "task:task-1", so one comparison checks kind, identity
  // and order together.
  std::vector<std::string> ids(const Value& list) {
    std::vector<std::string> out;
    for (const auto& x : list) out.push_back(x["type"].get<std::string>() + ":" + x["id"].get<std::string>());
    return out;
  }
};

TEST_F(SampleLookups, TheMentionSearchFiltersByLabelAndType) {
  // Ends in an empty `q=`, so each search below only appends its encoded text.
  const std::string all = "/app/quick-chat/mentions?types=task,page,file,repo,stash&q=";
  auto launch = get(all + "LAUNCH");
  EXPECT_EQ(launch["recent"], false);
  EXPECT_EQ(ids(launch["results"]),
            (std::vector<std::string>{"task:task-1", "page:page-2", "file:file-1", "stash:item-1"}));
  EXPECT_EQ(ids(get("/app/quick-chat/mentions?types=repo&q=acme")["results"]),
            (std::vector<std::string>{"repo:acme/web", "repo:acme/api"}));
  EXPECT_EQ(ids(get(all + "launch%20plan")["results"]), (std::vector<std::string>{"page:page-2"}))
      << "the query is decoded";
  EXPECT_TRUE(get(all + "nothing-like-this")["results"].empty());
  // With nothing after `q=` the answer switches from matches to recent items and says so in
  // `recent`.
  auto recent = get(all);
  EXPECT_EQ(recent["recent"], true);
  EXPECT_EQ(recent["results"].size(), 5u);
}

TEST_F(SampleLookups, TheCatalogueListsLockedModelsOnlyWhenAsked) {
  auto count_locked = [](const Value& models) {
    return std::count_if(models.begin(), models.end(), [](const Value& m) { return !m["allowed"].get<bool>(); });
  };
  auto all = get("/app/quick-chat/models?withDisabled=1")["models"];
  auto allowed = get("/app/quick-chat/models")["models"];
  EXPECT_EQ(count_locked(all), 2);
  EXPECT_EQ(count_locked(allowed), 0);
  // The flag adds the two locked models to the usual list: with 5 allowed, 7 come back.
  EXPECT_EQ(all.size(), allowed.size() + 2);
  for (const auto& m : all) {
    if (!m["allowed"].get<bool>()) {
      EXPECT_TRUE(m["lockReason"] == "needs_credit" || m["lockReason"] == "needs_key") << m.dump();
    }
  }
}

// Settings and catalogue come from different commands, so this keeps their ids in step. The
// catalogue is asked without locked models, so a locked favourite fails too.
TEST_F(SampleLookups, AFavouriteModelIsOneTheCatalogueOffers) {
  auto r = t.call("theme_request", Value{{"args", {{"method", "GET"}, {"path", "/app/settings/advanced"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto favourites = (*r)["json"]["advanced_settings"]["favorite_models"];
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(favourites.empty());
  auto models = get("/app/quick-chat/models")["models"];
  for (const auto& f : favourites)
    EXPECT_TRUE(std::any_of(models.begin(), models.end(), [&](const Value& m) { return m["id"] == f; })) << f.dump();
}

TEST_F(SampleLookups, TheBoardReportsTheRepositoryAppConnected) {
  auto r = t.call("tasks_request", Value{{"args", {{"method", "GET"}, {"path", "/app/tasks/meta"}}}});
  ASSERT_TRUE(r.ok()) << r.error();
  const auto& github = (*r)["json"]["github"];
  EXPECT_EQ(github["connected"], true);
  // The same repository also leads the mention search for "acme" above.
  EXPECT_EQ(github["repos"][0]["full_name"], "acme/web");
}

}  // namespace
}  // namespace nv::test
