/*
 * Feeds text to inbox::parse_sse_blocks and checks which server-sent events come out of it. A test
 * keeps one growing buffer, calls the parser after adding to it, and gives back the resume offset
 * that the previous call returned. The parser takes finished blocks out of the buffer and hands
 * their payloads to the app, which has to be drained before its events are read. The table covers
 * framing, field rules and JSON decoding, and the last test covers how payloads are grouped.
 */
#include <gtest/gtest.h>

#include "app/headless_app.hpp"
#include "inbox/sse.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

struct ParserCase {
  std::string name;
  std::vector<std::string> chunks;
  std::vector<std::string> events;  // payloads as compact JSON
  std::string left = "";            // what stays in the buffer
};

// Splices data in unescaped, so it must already be compact JSON with sorted keys, the form in
// which dump writes the delivered payload.
std::string ev(const std::string& event, const std::string& data) {
  return R"({"request_id":"r1","event":")" + event + R"(","data":)" + data + "}";
}

class SseParser : public testing::TestWithParam<ParserCase> {};

TEST_P(SseParser, CutsChunksIntoEvents) {
  const auto& c = GetParam();
  HeadlessApp app;
  inbox::StreamTarget target{app, "tasks-change", "r1"};
  std::string buffer;
  // The offset belongs to the buffer as the last call left it. Text may be appended between calls,
  // but changing the front of the buffer would make the offset point at the wrong place.
  size_t resume = 0;
  for (const auto& chunk : c.chunks) {
    buffer += chunk;
    resume = inbox::parse_sse_blocks(buffer, target, resume);
  }
  app.drain();
  std::vector<std::string> got;
  for (const auto& [name, payload] : app.events()) {
    EXPECT_EQ(name, "tasks-change");
    got.push_back(dump(payload));
  }
  EXPECT_EQ(got, c.events);
  EXPECT_EQ(buffer, c.left);
}

const std::string kE = "\xC3\xA9";  // é

// The split case puts the two bytes of one character in different chunks, so text can't be decoded
// chunk by chunk. In the invalid-byte case the letter b is written as \x62, and the expected text
// is cut into two literals, because b is a hex digit and would otherwise be taken into the escape
// before it.
INSTANTIATE_TEST_SUITE_P(
    Table, SseParser,
    testing::Values(
        ParserCase{"three blocks in one chunk",
                   {"data: 1\n\ndata: 2\n\nevent: x\ndata: 3\n\n"},
                   {ev("message", "1"), ev("message", "2"), ev("x", "3")}},
        ParserCase{"named event with an object", {"event: update\ndata: {\"a\":1}\n\n"}, {ev("update", R"({"a":1})")}},
        ParserCase{"split inside a character",
                   {"data: \"caf\xC3", "\xA9\"\n", "\n"},
                   {ev("message", "\"caf" + kE + "\"")}},
        ParserCase{"block over many chunks", {"ev", "ent: a\nda", "ta: [1,", "2]\n", "\n"}, {ev("a", "[1,2]")}},
        ParserCase{"object over two data lines joined without separator",
                   {"data: {\"a\":\ndata:  1}\n\n"},
                   {ev("message", R"({"a":1})")}},
        ParserCase{"data that is not JSON is null", {"data: hello\n\n"}, {ev("message", "null")}},
        ParserCase{"nesting past the bound is not JSON",
                   {"data: " + std::string(1'000'000, '[') + std::string(1'000'000, ']') + "\n\n"},
                   {ev("message", "null")}},
        ParserCase{"event-only block sends nothing", {"event: ping\n\n"}, {}},
        ParserCase{"comment-only block sends nothing", {": keep-alive\n\n"}, {}},
        ParserCase{"bare event name is empty", {"event:\ndata: 1\n\n"}, {ev("", "1")}},
        ParserCase{"later event line wins", {"event: a\nevent: b\ndata: 1\n\n"}, {ev("b", "1")}},
        ParserCase{"other fields and wrong cases are ignored",
                   {"id: 7\nretry: 10\nData: 2\ndata : 3\nEvent: y\ndata: 4\n\n"},
                   {ev("message", "4")}},
        ParserCase{"CR LF line endings", {"event: u\r\ndata: {\"b\":2}\r\n\r\n"}, {ev("u", R"({"b":2})")}},
        ParserCase{"CR LF blank line split across chunks", {"data: 5\r\n\r", "\n"}, {ev("message", "5")}},
        ParserCase{"CR LF block waits for its blank line", {"data: 5\r\n"}, {}, "data: 5\r\n"},
        ParserCase{"unterminated last block stays", {"data: 1\n\ndata: 2\n"}, {ev("message", "1")}, "data: 2\n"},
        ParserCase{"keys come out sorted",
                   {"data: {\"z\":1,\"m\":{\"y\":2,\"b\":3},\"a\":0}\n\n"},
                   {ev("message", R"({"a":0,"m":{"b":3,"y":2},"z":1})")}},
        ParserCase{"Unicode white space is trimmed",
                   {"event:\t\xC2\xA0named\xE3\x80\x80\ndata: \xE2\x80\x83 7 \xE2\x80\xA8\n\n"},
                   {ev("named", "7")}},
        ParserCase{"invalid bytes become replacement characters",
                   {"data: \"a\xFF\x62\"\n\n"},
                   {ev("message",
                       "\"a\xEF\xBF\xBD"
                       "b\"")}},
        ParserCase{"leading blank line is an empty block", {"\n\ndata: 1\n\n"}, {ev("message", "1")}}),
    NV_CASE_NAMES(name));

// The events cut from one piece of the stream are handed over together, in order.
class HandOverCounter : public HeadlessApp {
 public:
  // Notes the size of the hand-over, then forwards it, so the base class still records the events
  // that the test reads later.
  void emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken) override {
    sizes.push_back(payloads.size());
    HeadlessApp::emit_all(event, payloads, std::move(taken));
  }
  std::vector<size_t> sizes;
};

TEST(SseParser, HandsOverThePiecesEventsTogether) {
  HandOverCounter app;
  inbox::StreamTarget target{app, "tasks-change", "r1"};
  // Four finished blocks and one open one: the ping has no data and yields no payload, so this
  // piece hands over three, and "data: 4" stays in the buffer.
  std::string buffer = "data: 1\n\ndata: 2\n\nevent: ping\n\ndata: 3\n\ndata: 4";
  size_t resume = inbox::parse_sse_blocks(buffer, target, 0);
  // The blank line finishes "data: 4", making a hand-over of one. The comment block behind it adds
  // nothing.
  buffer += "\n\n: keep-alive\n\n";
  resume = inbox::parse_sse_blocks(buffer, target, resume);
  // A piece with nothing but a comment must not cause an empty hand-over, which would show up as a
  // 0 in sizes.
  buffer += ": keep-alive\n\n";
  inbox::parse_sse_blocks(buffer, target, resume);
  app.drain();

  EXPECT_EQ(app.sizes, (std::vector<size_t>{3, 1})) << "one hand-over per piece with events";
  std::vector<std::string> got;
  for (const auto& [name, payload] : app.events()) got.push_back(dump(payload));
  EXPECT_EQ(got,
            (std::vector<std::string>{ev("message", "1"), ev("message", "2"), ev("message", "3"), ev("message", "4")}));
}

}  // namespace
}  // namespace nv::test
