#include <gtest/gtest.h>

#include "app/json.hpp"
#include "base/utf8.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

std::string arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }
std::string objects(size_t levels) {
  std::string text;
  for (size_t i = 0; i < levels; ++i) text += "{\"a\":";
  return text + "1" + std::string(levels, '}');
}

struct DepthCase {
  std::string label;
  std::string text;
  bool accepted;
  friend void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.label; }
};

class JsonDepth : public testing::TestWithParam<DepthCase> {};

// Every parser refuses the same texts, with one error text; the 8 MiB event cap would
// otherwise let millions of levels through to the recursive copies and dumps.
TEST_P(JsonDepth, EveryParserRefusesNestingPastTheBound) {
  const auto& c = GetParam();
  auto strict = parse_strict(c.text);
  auto plain = parse_json(c.text);
  EXPECT_EQ(strict.ok(), c.accepted);
  EXPECT_EQ(plain.ok(), c.accepted);
  EXPECT_EQ(parse_lenient(c.text).has_value(), c.accepted);
  EXPECT_EQ(parse_lenient_sorted(c.text).has_value(), c.accepted);
  if (c.accepted) {
    EXPECT_EQ(dump(to_ordered(to_sorted(*strict))), c.text);
  } else {
    EXPECT_EQ(strict.error(), "nesting deeper than 512 levels");
    EXPECT_EQ(plain.error(), "nesting deeper than 512 levels");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, JsonDepth,
                         testing::Values(DepthCase{"arrays at the bound", arrays(512), true},
                                         DepthCase{"objects at the bound", objects(512), true},
                                         DepthCase{"one array past the bound", arrays(513), false},
                                         DepthCase{"one object past the bound", objects(513), false},
                                         DepthCase{"a million arrays", arrays(1'000'000), false},
                                         DepthCase{"a million objects", objects(1'000'000), false},
                                         DepthCase{"an unclosed million", std::string(1'000'000, '['), false},
                                         DepthCase{"brackets inside a string are text",
                                                   "\"" + std::string(100'000, '[') + "\"", true}),
                         NV_CASE_NAMES(label));

// A value built in code may be deeper than any parser allows: the conversions keep every level.
TEST(JsonConversions, CopyAnyDepthWithoutRecursing) {
  constexpr size_t kLevels = 300'000;  // far more than a thread's stack holds frames for
  Value root = Value::array();
  Value* at = &root;
  for (size_t i = 1; i < kLevels; ++i) at = &at->emplace_back(Value::array());
  at->push_back("bottom");
  Value back = to_ordered(to_sorted(root));
  size_t depth = 0;
  const Value* walk = &back;
  for (; walk->is_array() && walk->size() == 1; ++depth) walk = &walk->front();
  EXPECT_EQ(depth, kLevels);
  EXPECT_EQ(*walk, "bottom");
}

TEST(JsonConversions, SortOrKeepTheOrderOfKeysAtEveryLevel) {
  auto v = parse_strict(R"({"z":[{"y":1,"b":[true,null,-2,3.5,"s"]}],"a":{}})");
  ASSERT_TRUE(v.ok()) << v.error();
  EXPECT_EQ(dump(to_sorted(*v)), R"({"a":{},"z":[{"b":[true,null,-2,3.5,"s"],"y":1}]})");
  EXPECT_EQ(dump(to_ordered(to_sorted(*v))), R"({"a":{},"z":[{"b":[true,null,-2,3.5,"s"],"y":1}]})");
  auto big = parse_strict("[18446744073709551615,-9223372036854775808]");
  ASSERT_TRUE(big.ok());
  EXPECT_EQ(dump(to_ordered(to_sorted(*big))), "[18446744073709551615,-9223372036854775808]");
}

TEST(JsonStrict, RefusesADuplicateKeyAtAnyDepth) {
  EXPECT_EQ(parse_strict(R"({"a":1,"b":{"c":1,"c":2}})").error(), "duplicate field `c`");
  EXPECT_TRUE(parse_strict(R"({"a":{"c":1},"b":{"c":2}})").ok()) << "the same key in two objects";
  auto last = parse_json(R"({"c":1,"c":2})");
  ASSERT_TRUE(last.ok());
  EXPECT_EQ(dump(*last), R"({"c":2})");
}

// The parser quotes the bytes it stopped at; the error text reaches the page, which needs UTF-8.
TEST(JsonErrors, AreUtf8WhateverTheBytes) {
  for (std::string text : {"{\"a\":\"\xff\xfe\"}", "\xc3", "[1,\xe2\x82]", "{\"\xed\xa0\x80\":1}"}) {
    auto r = parse_strict(text);
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_TRUE(is_valid_utf8(r.error())) << r.error();
    EXPECT_EQ(r.error().rfind("[json.exception.parse_error.", 0), 0u) << r.error();
    EXPECT_EQ(parse_json(text).error(), r.error());
  }
}

}  // namespace
}  // namespace nv::test
