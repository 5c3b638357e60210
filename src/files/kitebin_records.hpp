#pragma once
// The drop box's records: the file entry the service sends and the page shows, the upload's
// progress and result records, the listing result, and the service's four reply records.
// Readers are strict: a reply with a wrong type, a repeated key or a missing required key is
// unreadable as a whole.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/json.hpp"
#include "app/result.hpp"

namespace nv::files {

// The project a stored file is in, as the Files screen names it on the file's row.
struct KitebinFileProject {
  std::string id;
  std::string name;

  bool operator==(const KitebinFileProject&) const = default;
};

struct KitebinFileEntry {
  std::optional<std::string> id;
  std::optional<std::string> filename;
  std::optional<int64_t> file_size;  // the key must be present; null reads as absent
  std::optional<std::string> file_size_formatted;
  std::optional<std::string> mime_type;
  std::optional<std::string> created_at;
  std::optional<bool> is_public;
  std::optional<std::string> share_url;
  std::optional<std::string> shared_at;
  std::optional<KitebinFileProject> project;  // only its id and name reach the page

  bool operator==(const KitebinFileEntry&) const = default;
};

struct KitebinFileResult {
  std::string id;
  std::string filename;
  std::optional<int64_t> file_size;
  std::optional<std::string> file_size_formatted;
  std::optional<std::string> mime_type;
};

struct KitebinFileError {
  std::string path;
  std::string error;
};

struct KitebinUploadProgress {
  std::string path;
  std::string filename;
  std::string status;  // "started", "completed" or "failed"
  uint64_t index = 0;
  uint64_t total = 0;
  std::optional<std::string> error;
  std::optional<std::string> file_id;
};

struct KitebinUploadResult {
  bool ok = true;
  std::vector<KitebinFileResult> uploaded;
  std::vector<KitebinFileError> failed;
};

struct KitebinListResult {
  std::vector<KitebinFileEntry> files;
  int64_t total = 0;
};

struct KitebinUploadResponse {
  bool ok = false;
  std::optional<std::vector<KitebinFileEntry>> files;
};

struct KitebinListResponse {
  bool ok = false;
  std::optional<std::vector<KitebinFileEntry>> files;
  std::optional<int64_t> total;
};

struct KitebinShareResponse {
  bool ok = false;
  std::optional<KitebinFileEntry> file;
};

struct KitebinDisableAllResponse {
  bool ok = false;
  int64_t disabled = 0;
};

// A file size given as a JSON integer or as a decimal digit string ("+7", "-3"); null is absent.
Result<std::optional<int64_t>> deser_i64_or_string(const Value& v);

Result<KitebinFileEntry> read_file_entry(const Value& v);
// Each reads the whole body text of a success reply.
Result<KitebinUploadResponse> read_upload_response(std::string_view body);
Result<KitebinListResponse> read_list_response(std::string_view body);
Result<KitebinShareResponse> read_share_response(std::string_view body);
Result<KitebinDisableAllResponse> read_disable_all_response(std::string_view body);

NV_JSON_WRITER(KitebinFileProject, id, name)
NV_JSON_WRITER(KitebinFileEntry, id, filename, file_size, file_size_formatted, mime_type, created_at, is_public,
               share_url, shared_at, project)
NV_JSON_WRITER(KitebinFileResult, id, filename, file_size, file_size_formatted, mime_type)
NV_JSON_WRITER(KitebinFileError, path, error)
NV_JSON_WRITER(KitebinUploadProgress, path, filename, status, index, total, error, file_id)
NV_JSON_WRITER(KitebinUploadResult, ok, uploaded, failed)
NV_JSON_WRITER(KitebinListResult, files, total)

}  // namespace nv::files
