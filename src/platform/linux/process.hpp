#pragma once
#include <string>
#include <vector>

#include "app/result.hpp"

namespace nv::platform::linux_impl {

// Starts a program found on PATH with the given arguments (no shell), not awaited; the child
// is reaped by a detached waiter so it leaves no zombie.
Result<void> spawn_detached(const std::vector<std::string>& argv);

}  // namespace nv::platform::linux_impl
