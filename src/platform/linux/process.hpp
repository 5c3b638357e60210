#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/result.hpp"

namespace nv::platform::linux_impl {

// Starts a program found on PATH with the given arguments (no shell), not awaited; the child
// is reaped by a detached waiter so it leaves no zombie.
Result<void> spawn_detached(const std::vector<std::string>& argv);

// As spawn_detached, then waits up to `limit` for the program to end: its exit status (a
// signal's number plus 128), or nothing while it still runs (it is then left to run).
Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

}  // namespace nv::platform::linux_impl
