#pragma once
// The program's log lines while it lives, kept in memory (a captured standard error is a file,
// which a test's file-size limit would cut short).
#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/logging.hpp"

namespace nv::test {

class LogLines {
 public:
  LogLines() : sink_(std::make_shared<Sink>()) { nv::log().sinks().push_back(sink_); }
  ~LogLines() {
    auto& sinks = nv::log().sinks();
    std::erase(sinks, sink_);
  }
  LogLines(const LogLines&) = delete;
  LogLines& operator=(const LogLines&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }
  bool any_starting(const std::string& start) const {
    for (const auto& l : lines())
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    mutable std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& m) override {
      std::lock_guard lock(lines_mutex);
      lines.emplace_back(m.payload.data(), m.payload.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace nv::test
