// Events into the page with at most two calls in flight: what arrives meanwhile waits for the
// next call, an answer never overtakes an event, and what the events hold is let go of once the
// page has taken them. The page's side is a recorder of calls, which the test completes itself.
#include "platform/linux/gui/page_delivery.hpp"

#include <gtest/gtest.h>

#include "app/json.hpp"

namespace nv::test {
namespace {

using platform::linux_impl::PageDelivery;
using platform::linux_impl::PageEvent;

struct Page {
  struct Call {
    std::vector<std::string> names;
    std::function<void()> taken;
  };
  std::vector<Call> calls;       // in the order they were made
  std::vector<std::string> log;  // "e:<name>" as events go into a call, "a:<name>" as answers run
  std::shared_ptr<PageDelivery> delivery =
      std::make_shared<PageDelivery>([this](const std::string& text, std::function<void()> taken) {
        Call call{{}, std::move(taken)};
        for (const auto& e : Value::parse(text)) {
          call.names.push_back(e[0]);
          log.push_back("e:" + e[0].get<std::string>());
        }
        calls.push_back(std::move(call));
      });

  void events(std::initializer_list<std::string> names, DeliveryToken token = {}) {
    std::vector<PageEvent> list;
    for (const auto& n : names) list.push_back({n, "null"});
    if (token) list.back().taken = token;
    delivery->deliver(std::move(list));
  }
  void answer(const std::string& name) {
    delivery->answer([this, name] { log.push_back("a:" + name); });
  }
  void take(size_t call) { std::exchange(calls.at(call).taken, nullptr)(); }
};

TEST(PageDelivery, AtMostTwoCallsInFlightAndTheRestGoTogetherInTheNext) {
  Page page;
  page.events({"1"});
  page.events({"2", "3"});
  page.events({"4"});
  page.events({"5"});
  ASSERT_EQ(page.calls.size(), 2u);
  EXPECT_EQ(page.calls[0].names, (std::vector<std::string>{"1"}));
  EXPECT_EQ(page.calls[1].names, (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(page.delivery->in_flight(), 2);

  page.take(0);
  ASSERT_EQ(page.calls.size(), 3u);
  EXPECT_EQ(page.calls[2].names, (std::vector<std::string>{"4", "5"})) << "what waited goes in one call";
  page.take(1);
  page.take(2);
  EXPECT_EQ(page.delivery->in_flight(), 0);
  EXPECT_EQ(page.log, (std::vector<std::string>{"e:1", "e:2", "e:3", "e:4", "e:5"}));
}

TEST(PageDelivery, AnAnswerGoesOnceEveryEventBeforeItIsInACall) {
  Page page;
  page.answer("first");  // nothing waits: at once
  page.events({"1"});
  page.events({"2"});
  page.events({"3"});  // waits: two calls in flight
  page.answer("after 3");
  page.events({"4"});
  page.answer("after 4");
  EXPECT_EQ(page.log, (std::vector<std::string>{"a:first", "e:1", "e:2"}));

  page.take(0);  // room for one call: event 3, then its answer; event 4 waits for the next room
  EXPECT_EQ(page.log, (std::vector<std::string>{"a:first", "e:1", "e:2", "e:3", "a:after 3"}));
  page.take(1);
  EXPECT_EQ(page.log, (std::vector<std::string>{"a:first", "e:1", "e:2", "e:3", "a:after 3", "e:4", "a:after 4"}));
}

TEST(PageDelivery, WhatEventsHoldGoesWhenThePageTookThemOrIsGone) {
  Page page;
  auto first = std::make_shared<int>(1);
  auto second = std::make_shared<int>(2);
  auto third = std::make_shared<int>(3);
  std::weak_ptr<int> in_first = first, in_second = second, in_third = third;
  page.events({"1"}, std::exchange(first, nullptr));
  page.events({"2"}, std::exchange(second, nullptr));
  page.events({"3"}, std::exchange(third, nullptr));
  page.answer("late");
  EXPECT_FALSE(in_first.expired()) << "sent, not yet taken";
  page.take(0);
  EXPECT_TRUE(in_first.expired());
  EXPECT_FALSE(in_second.expired());

  page.take(1);
  page.events({"4"});  // into the second call in flight
  std::weak_ptr<int> in_waiting;
  {
    auto waiting = std::make_shared<int>(5);
    in_waiting = waiting;
    page.events({"5"}, std::move(waiting));
  }
  EXPECT_EQ(page.delivery->waiting(), 1u);
  page.delivery->detach();  // the window is gone
  EXPECT_TRUE(in_waiting.expired()) << "what waited is dropped";
  EXPECT_EQ(page.delivery->waiting(), 0u);
  page.answer("after the end");
  EXPECT_EQ(page.log.back(), "a:after the end");
}

}  // namespace
}  // namespace nv::test
