/*
 * Declares commands that each take the shared Context, need a session token and report failure as
 * an error text in the Result.
 */
#pragma once
// The agent inbox (list, events, acknowledge, submit) and the service's desktop notifications.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "inbox/records.hpp"

namespace nv::inbox {

Result<std::vector<InboxItem>> list_inbox_items(Context& ctx);
// Without a limit, 50 entries are requested. The result's next_cursor is the value to pass as
// `cursor` in the following poll; nullopt starts without one.
Result<PollResult<InboxEvent>> poll_inbox_events(Context& ctx, const std::optional<std::string>& cursor,
                                                 std::optional<uint32_t> limit);
Result<bool> ack_inbox_item(Context& ctx, const std::string& item_id);
Result<InboxSubmitResponse> submit_to_inbox(Context& ctx, const InboxSubmitPayload& payload);

Result<PollResult<DesktopNotification>> poll_desktop_notifications(Context& ctx,
                                                                   const std::optional<std::string>& cursor);
Result<Value> ack_desktop_notifications(Context& ctx, const std::vector<std::string>& ids);

inline std::string desktop_source() { return "desktop"; }

}  // namespace nv::inbox
