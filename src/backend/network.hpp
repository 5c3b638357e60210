#pragma once
// The one network thread. Every request of the program runs there on libcurl's multi interface,
// side by side with all the others, so waiting for the service holds no thread of the caller:
// a task of the runtime's pool parks for the length of its request (app/runtime.hpp).
#include <curl/curl.h>

#include <chrono>
#include <optional>

namespace nv::backend {

// What a transfer watches beyond libcurl's own callbacks (a cancel, a limit of its own, a pause),
// on the network thread, which runs every callback of the transfer too.
class TransferWatch {
 public:
  virtual ~TransferWatch() = default;
  // After each round of the network thread's work and whenever it is woken: when to look again
  // at the latest, or nothing to end the transfer now. May pause or resume the transfer.
  virtual std::optional<std::chrono::steady_clock::time_point> check(std::chrono::steady_clock::time_point now) = 0;
};

// Runs the prepared handle to its end on the network thread and answers libcurl's result for
// it. The caller waits (a pool task parked, any other thread blocked); a transfer that its watch
// ends, or that a shutting-down runtime abandons, answers CURLE_ABORTED_BY_CALLBACK.
CURLcode perform(CURL* easy, TransferWatch* watch = nullptr);

// From any thread: the network thread looks at every watch again at once.
void wake_network();

// Loads and starts what every request needs (libcurl and its libraries, their start, the network
// thread), which the first request would otherwise wait for: some 40 ms. Returns once done; a
// request meanwhile waits for the same start.
void warm_network();

}  // namespace nv::backend
