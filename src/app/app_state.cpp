#include "app/app_state.hpp"

namespace nv {

AppState::AppState(std::vector<files::WatchedFolder> saved) { watched_folders.value = std::move(saved); }

}  // namespace nv
