#pragma once
// The four stream commands and the three cancel commands.
#include <string>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::inbox {

Result<Value> quick_chat_stream(Context& ctx, const std::string& request_id, const Value& body);
Result<Value> quick_chat_live_stream(Context& ctx, const std::string& request_id, const std::string& conversation_id);
Result<Value> tasks_stream(Context& ctx, const std::string& request_id);
Result<Value> tidelist_stream(Context& ctx, const std::string& request_id);

Result<Value> quick_chat_cancel(Context& ctx, const std::string& request_id);
Result<Value> tasks_stream_cancel(Context& ctx, const std::string& request_id);
Result<Value> tidelist_stream_cancel(Context& ctx, const std::string& request_id);

// Keeps ASCII letters, digits and "-", in order.
std::string clean_conversation_id(std::string_view id);

}  // namespace nv::inbox
