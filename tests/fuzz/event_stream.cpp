// The event-stream cutter. Property: a stream cut into pieces of any sizes gives the same events
// and leaves the same bytes as the stream read whole; no complete block is left behind; every
// event's name is valid UTF-8 on one line, and its data is null or JSON within the depth bound.
#include "app/app_handle.hpp"
#include "fuzz_support.hpp"
#include "inbox/sse.hpp"

namespace nv::fuzz {
namespace {

// Keeps every event as its text, at once: the cutter runs on one thread here.
class Recorder final : public AppHandle {
 public:
  std::vector<std::string> events;
  void emit(const std::string& event, const Value& payload) override {
    FUZZ_CHECK(event == "tasks-change", "events go out under the stream's own name");
    const std::string name = payload["event"].get<std::string>();
    FUZZ_CHECK(well_formed_utf8(name) && name.find('\n') == std::string::npos, "an event name is one line of UTF-8");
    events.push_back(name + "\n" + dump(payload["data"]));
  }
  void post_to_main(std::function<void()> fn) override { fn(); }
  void show_main_window(bool) override {}
  void hide_main_window() override {}
  bool has_main_window() const override { return false; }
  void quit(int) override {}
};

struct Cut {
  std::vector<std::string> events;
  std::string left;
};

// Feeds the stream in pieces whose sizes come from `sizes` in turn (all of it at once when empty).
Cut cut(std::string_view stream, std::string_view sizes) {
  Recorder app;
  inbox::StreamTarget target{app, "tasks-change", "r1"};
  std::string buffer;
  size_t resume = 0;
  for (size_t at = 0, k = 0; at < stream.size(); ++k) {
    size_t n = sizes.empty() ? stream.size() : 1 + static_cast<unsigned char>(sizes[k % sizes.size()]) % 64;
    buffer.append(stream.substr(at, n));
    at += n;
    resume = inbox::parse_sse_blocks(buffer, target, resume);
  }
  return {std::move(app.events), std::move(buffer)};
}

}  // namespace
}  // namespace nv::fuzz

// The first byte says how many of the next bytes are piece sizes; the rest is the stream.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace nv::fuzz;
  if (size == 0) return 0;
  std::string_view input = text_of(data + 1, size - 1);
  const size_t n_sizes = std::min<size_t>(data[0] % 16, input.size());
  std::string_view sizes = input.substr(0, n_sizes), stream = input.substr(n_sizes);

  Cut whole = cut(stream, {});
  Cut pieces = cut(stream, sizes.empty() ? std::string_view("\x01") : sizes);
  FUZZ_CHECK(whole.events == pieces.events, "pieces give the events the whole stream gives");
  FUZZ_CHECK(whole.left == pieces.left, "pieces leave the bytes the whole stream leaves");
  FUZZ_CHECK(whole.left.find("\n\n") == std::string::npos && whole.left.find("\n\r\n") == std::string::npos,
             "no complete block stays in the buffer");
  for (const auto& e : whole.events) {
    auto data_text = std::string_view(e).substr(e.find('\n') + 1);
    auto parsed = nv::parse_json(data_text);
    FUZZ_CHECK(parsed.ok(), "an event's data goes out as one JSON value");
  }
  return 0;
}
