#include "inbox/sse.hpp"

#include <cstring>

#include "base/utf8.hpp"
#include "inbox/text.hpp"

namespace nv::inbox {

Value stream_event_payload(const std::string& request_id, std::string_view event, const Json& data) {
  Value v = Value::object();
  v["request_id"] = request_id;
  v["event"] = std::string(event);
  v["data"] = to_ordered(data);
  return v;
}

void emit_stream_event(const StreamTarget& target, std::string_view event, const Json& data) {
  // A failed delivery must not end the stream or change the command's answer.
  try {
    target.app.emit(target.native_event, stream_event_payload(target.request_id, event, data));
  } catch (...) {
  }
}

namespace {

// What an event costs on its way into the page beyond its own bytes (its name, its record, its
// place in the queues), so that the backlog's bound is one of memory.
constexpr size_t kHeldEventBytes = 192;

// The end of the first block at or after `from`: index just past its blank line, or npos.
// `search_end` says where the next search needs to start again when none is found.
size_t find_block_end(std::string_view buf, size_t from, size_t& search_end) {
  size_t i = from;
  while (true) {
    const void* hit = i < buf.size() ? std::memchr(buf.data() + i, '\n', buf.size() - i) : nullptr;
    if (!hit) {
      search_end = buf.size();
      return std::string_view::npos;
    }
    size_t lf = static_cast<const char*>(hit) - buf.data();
    if (lf + 1 < buf.size() && buf[lf + 1] == '\n') return lf + 2;
    if (lf + 2 < buf.size() && buf[lf + 1] == '\r' && buf[lf + 2] == '\n') return lf + 3;
    if (lf + 2 >= buf.size()) {
      search_end = lf;  // "\n" or "\n\r" at the very end: the blank line may still come
      return std::string_view::npos;
    }
    i = lf + 1;
  }
}

// The payload of one block, kept in `out`; a block without data sends nothing.
void handle_block(std::string_view raw, const StreamTarget& target, std::vector<Value>& out) {
  std::string text = to_valid_utf8(raw);
  std::string_view rest = text;
  std::string event = "message";
  std::string data;
  while (true) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (line.starts_with("event:")) event = std::string(trim_unicode(line.substr(6)));
    else if (line.starts_with("data:")) data += trim_unicode(line.substr(5));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (data.empty()) return;
  // An event that cannot be made must not end the stream or change the command's answer.
  try {
    out.push_back(stream_event_payload(target.request_id, event, parse_lenient_sorted(data).value_or(nullptr)));
  } catch (...) {
  }
}

}  // namespace

size_t parse_sse_blocks(std::string& buffer, const StreamTarget& target, size_t resume_at) {
  std::string_view buf = buffer;
  size_t consumed = 0;
  size_t search_from = std::max(resume_at, consumed);
  size_t search_end = 0;
  std::vector<Value> payloads;  // the events of this piece, handed over together
  while (!(target.stop && target.stop->load(std::memory_order_acquire))) {
    size_t end = find_block_end(buf, search_from, search_end);
    if (end == std::string_view::npos) break;
    // The block without its closing blank line; a trailing CR stays and is trimmed away.
    size_t body_end = buf[end - 2] == '\n' ? end - 2 : end - 3;
    handle_block(buf.substr(consumed, body_end - consumed), target, payloads);
    consumed = end;
    search_from = end;
  }
  buffer.erase(0, consumed);
  if (!payloads.empty()) {
    // A failed delivery must not end the stream or change the command's answer.
    try {
      auto held = target.backlog ? target.backlog->hold(consumed + payloads.size() * kHeldEventBytes) : nullptr;
      target.app.emit_all(target.native_event, payloads, std::move(held));
    } catch (...) {
    }
  }
  return search_end > consumed ? search_end - consumed : 0;
}

}  // namespace nv::inbox
