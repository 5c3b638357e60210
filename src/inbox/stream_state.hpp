#pragma once
// The streams' state, the inbox's part of the shared state: the cancel set of each family (the
// quick-chat set also serves the live conversation).
#include <memory>

#include "app/app_state.hpp"

namespace nv::inbox {

struct StreamState {
  std::shared_ptr<SharedSet> quick_chat_cancels = std::make_shared<SharedSet>();
  std::shared_ptr<SharedSet> tasks_stream_cancels = std::make_shared<SharedSet>();
  std::shared_ptr<SharedSet> tidelist_stream_cancels = std::make_shared<SharedSet>();
};

inline StreamState& stream_state(AppState& state) { return state.part<StreamState>(); }

}  // namespace nv::inbox
