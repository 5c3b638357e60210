#pragma once
// An AppHandle without a window: a single thread stands in for the main loop, and events are
// kept in order. Used by tests and by a run without a display.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_handle.hpp"

namespace nv {

class HeadlessApp : public AppHandle {
 public:
  HeadlessApp();
  ~HeadlessApp() override;

  void emit(const std::string& event, const Value& payload) override;
  // The events are taken when the main-loop stand-in has recorded them, unless held.
  void emit_all(const std::string& event, const std::vector<Value>& payloads, DeliveryToken taken = {}) override;
  void post_to_main(std::function<void()> fn) override;
  void show_main_window(bool unminimize) override;
  void hide_main_window() override;
  bool has_main_window() const override { return false; }
  void quit(int code) override;

  std::vector<std::pair<std::string, Value>> events() const;
  std::vector<std::pair<std::string, Value>> events_named(const std::string& name) const;
  void clear_events();
  // Waits until the main-loop stand-in has run everything posted so far.
  void drain();
  // A page that takes nothing until told: the tokens of what is emitted meanwhile are kept.
  void hold_deliveries();
  // Lets go of every token kept and takes what comes from now on at once.
  void release_deliveries();
  int show_requests() const;
  std::optional<int> quit_code() const;

 private:
  void loop();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::pair<std::string, Value>> events_;
  bool holding_ = false;
  std::vector<DeliveryToken> held_;
  int shows_ = 0;
  std::optional<int> quit_code_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace nv
