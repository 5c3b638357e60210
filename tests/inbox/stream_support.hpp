#pragma once
// Helpers for the stream tests: scripted event streams and waiting for events.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/test_context.hpp"

namespace nv::test {

inline SseEvent data_piece(const std::string& data, std::chrono::milliseconds delay = 0ms) {
  return SseEvent{"data: " + data + "\n\n", delay};
}

// Events of `name`, after everything emitted so far has been delivered.
inline std::vector<Value> events_of(TestContext& t, const std::string& name) {
  t.app.drain();
  std::vector<Value> out;
  for (auto& [n, payload] : t.app.events_named(name)) out.push_back(payload);
  return out;
}

inline bool wait_for_events(TestContext& t, const std::string& name, size_t count,
                            std::chrono::milliseconds limit = 5s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (events_of(t, name).size() >= count) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

template <typename F>
bool ready_within(F& future, std::chrono::milliseconds limit) {
  return future.wait_for(limit) == std::future_status::ready;
}

}  // namespace nv::test
