/*
 * Turns the page's export arguments into a service request and saves the reply at the chosen path.
 * read_tasks_export_args reads the arguments, export_path checks the format and builds the query,
 * and export_tasks downloads and commits the file. Session, format and destination are checked
 * before the client or the file is created, so bad arguments leave the disk untouched.
 */
#include "agents/task_export.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstring>
#include <filesystem>

#include "agents/service.hpp"
#include "backend/download.hpp"
#include "shell/replacing_file.hpp"

namespace nv::agents {

Result<TasksExportArgs> read_tasks_export_args(const Value& v) {
  // The order of the keys matters: the array form of the record is matched to them by position.
  RecordReader r(v, "TasksExportArgs",
                 {"format", "destPath", "statuses", "priority", "tag", "unassigned", "assigneeAgentId",
                  "assigneeUserId", "q", "dateFrom", "dateTo"},
                 kAgentRecords);
  TasksExportArgs a;
  a.format = r.required_string("format");
  a.dest_path = r.required_string("destPath");
  a.statuses = r.optional_strings("statuses");
  a.priority = r.optional_string("priority");
  a.tag = r.optional_string("tag");
  a.unassigned = r.optional_bool("unassigned");
  a.assignee_agent_id = r.optional_string("assigneeAgentId");
  a.assignee_user_id = r.optional_string("assigneeUserId");
  a.q = r.optional_string("q");
  a.date_from = r.optional_string("dateFrom");
  a.date_to = r.optional_string("dateTo");
  TRY(r.status());
  return a;
}

namespace {
// The root locale keeps the result the same whatever language the user's system is set to.
std::string unicode_lower(const std::string& s) {
  std::string out;
  icu::UnicodeString::fromUTF8(s).toLower(icu::Locale::getRoot()).toUTF8String(out);
  return out;
}

// Empty counts as absent. The leading '&' relies on the query already holding a first parameter,
// which export_path provides with "format".
void add_param(std::string& query, const char* key, const std::optional<std::string>& value) {
  if (!value || value->empty()) return;
  query += '&';
  query += key;
  query += '=';
  query += backend::percent_encode(*value);
}
}  // namespace

// Format "CSV" with tag "home" and unassigned true gives
// "/app/tasks/export?format=csv&tag=home&unassigned=1". The error text quotes the format as the
// caller spelled it.
Result<std::string> export_path(const TasksExportArgs& args) {
  std::string format = unicode_lower(args.format);
  if (format != "xlsx" && format != "csv" && format != "pdf") return Err("Unsupported export format: " + args.format);
  std::string query = "format=" + backend::percent_encode(format);
  if (args.statuses) {
    std::string joined;
    // Empty entries are skipped so that no stray comma appears: {"open", "", "done"} joins to
    // "open,done". If nothing is left, add_param drops the parameter.
    for (const auto& s : *args.statuses) {
      if (s.empty()) continue;
      if (!joined.empty()) joined += ',';
      joined += s;
    }
    add_param(query, "statuses", joined);
  }
  add_param(query, "priority", args.priority);
  add_param(query, "tag", args.tag);
  // Unassigned wins over both assignee filters, which are then not sent; false has the same effect
  // as absent.
  if (args.unassigned.value_or(false)) {
    query += "&unassigned=1";
  } else {
    add_param(query, "assigneeAgentId", args.assignee_agent_id);
    add_param(query, "assigneeUserId", args.assignee_user_id);
  }
  add_param(query, "q", args.q);
  add_param(query, "dateFrom", args.date_from);
  add_param(query, "dateTo", args.date_to);
  return "/app/tasks/export?" + query;
}

Result<std::string> export_tasks(Context& ctx, const TasksExportArgs& args) {
  auto token = TRY(require_session(ctx));
  auto path = TRY(export_path(args));
  // A relative path would land wherever the program happens to run.
  std::filesystem::path dest(args.dest_path);
  if (!dest.is_absolute()) return Err("Write error: the destination is not an absolute path: " + args.dest_path);

  auto client = TRY(backend::client(ctx, token));
  backend::HttpRequest req;
  req.url = backend::api_url(ctx, path);
  req.timeout = ctx.settings.timeouts.download;

  // The export goes to a fresh file beside the destination and replaces it only when complete,
  // so a refused or broken download never truncates a file the user already has. Its name is
  // noted in the app's state, so a kill's left-over is removed at the next start.
  shell::ReplacingFile file(dest, shell::journal_folder(ctx.settings));
  // The file is opened inside this callback, when the download asks for a descriptor. The error
  // text gets its "Write error: " prefix here, so the Open case below adds none.
  auto failure = backend::download_to_file(client, req, [&]() -> Result<int> {
    if (int err = file.open()) return Err(std::string("Write error: ") + std::strerror(err));
    return file.fd();
  });
  if (failure) {
    using Kind = backend::DownloadFailure::Kind;
    // Write failures carry an errno value, turned into text here, while the network, read and open
    // ones already carry their text.
    switch (failure->kind) {
      case Kind::Network: return Err("Network error: " + failure->detail);
      case Kind::Status: return Err("Export failed: HTTP " + std::to_string(failure->status));
      case Kind::Read: return Err("Read error: " + failure->detail);
      case Kind::Open: return Err(failure->detail);
      case Kind::Write: return Err(std::string("Write error: ") + std::strerror(failure->error_number));
    }
  }
  // Reached only after a download without failure. The commit can still fail, and then the command
  // does too, so the path is answered only for a file that is in place.
  if (int err = file.commit()) return Err(std::string("Write error: ") + std::strerror(err));
  return args.dest_path;
}

}  // namespace nv::agents
