#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/result.hpp"

namespace nv::platform::linux_impl {

// Starts a program found on PATH with the given arguments (no shell) and waits up to `grace` for
// it to end: answers its exit status (128 + the signal's number when a signal ended it), or
// nothing when it still runs then (a browser that xdg-open keeps in the foreground). A detached
// waiter reaps it whenever it ends, so it leaves no zombie.
Result<std::optional<int>> spawn_and_wait(const std::vector<std::string>& argv, std::chrono::milliseconds grace);

}  // namespace nv::platform::linux_impl
