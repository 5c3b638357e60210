#pragma once
// Browsing and changing the drop box: listing with filters, share links, deletion.
#include <cstdint>
#include <optional>
#include <string>

#include "app/context.hpp"
#include "app/result.hpp"
#include "files/kitebin_records.hpp"

namespace nv::files {

struct KitebinListQuery {
  std::optional<std::string> q;
  std::optional<std::string> file_type;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
  std::optional<std::string> project_id;
  std::optional<uint32_t> limit;
  std::optional<uint32_t> offset;
};

// "?q=..&type=..": keys in a fixed order, empty texts and a zero offset left out, a zero limit
// kept; empty when there is nothing to ask.
std::string kitebin_list_query(const KitebinListQuery& query);

Result<KitebinListResult> list_kitebin_files(Context& ctx, const KitebinListQuery& query);
Result<KitebinFileEntry> share_kitebin_file(Context& ctx, const std::string& id);
Result<KitebinFileEntry> unshare_kitebin_file(Context& ctx, const std::string& id);
Result<int64_t> unshare_all_kitebin_files(Context& ctx);

Result<void> delete_kitebin_file(Context& ctx, const std::string& id);

struct KitebinDeleteFilter {
  std::optional<std::string> q;
  std::optional<std::string> file_type;
  std::optional<std::string> date_from;
  std::optional<std::string> date_to;
};
// The bulk deletion's body: {"filter": {dateFrom, dateTo, q, type}}, every member a text.
Json kitebin_delete_body(const KitebinDeleteFilter& filter);
Result<uint32_t> bulk_delete_kitebin_files_matching(Context& ctx, const KitebinDeleteFilter& filter);

}  // namespace nv::files
