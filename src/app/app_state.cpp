#include "app/app_state.hpp"

namespace nv {

void AppState::drop_parts() {
  std::map<std::type_index, std::shared_ptr<void>> dropped;
  {
    std::lock_guard lock(parts_mutex_);
    dropped.swap(parts_);
  }
  // Destroyed here, outside the lock: a part may join its threads.
}

}  // namespace nv
