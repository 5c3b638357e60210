#pragma once
// Export of the user's tasks as a spreadsheet, CSV or PDF file, rendered by the service and
// written where the user chose; the bytes never pass through the page.
#include <optional>
#include <string>
#include <vector>

#include "app/context.hpp"
#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::agents {

struct TasksExportArgs {
  std::string format;
  std::string dest_path;
  std::optional<std::vector<std::string>> statuses;
  std::optional<std::string> priority;
  std::optional<std::string> tag;
  std::optional<bool> unassigned;
  std::optional<std::string> assignee_agent_id;
  std::optional<std::string> assignee_user_id;
  std::optional<std::string> q;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};
Result<TasksExportArgs> read_tasks_export_args(const Value& v);

// The request path with its query; fails with "Unsupported export format: {}".
Result<std::string> export_path(const TasksExportArgs& args);

// Answers the destination path once the whole export is in place there.
Result<std::string> export_tasks(Context& ctx, const TasksExportArgs& args);

}  // namespace nv::agents
