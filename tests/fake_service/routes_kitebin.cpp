// The drop box: uploads (multipart, streamed), listing with filters, download, share links,
// deletion and bulk deletion.
#include "routes_kitebin.hpp"
#include "base/ascii.hpp"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>

#include "store.hpp"

namespace nv::test {

namespace {

using json = nlohmann::ordered_json;
using File = FakeService::Store::KitebinFile;

// Writes two lower-case digits per byte, the one form from_hex reads back. The loop variable is
// unsigned so that bytes from 0x80 up do not give a negative index: 0xFF becomes "ff".
std::string to_hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Undoes to_hex and expects its lower-case digits without checking them: "4a" gives 4 << 4 | 10,
// which is 74. A single digit left at the end is dropped by the loop's bound.
std::string from_hex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
  return out;
}

// Uses steps of 1024 with one decimal from KB up: 1023 gives "1023 B" and 1536 gives "1.5 KB". MB
// is the largest unit, so bigger files just show a larger number.
std::string format_size(uint64_t n) {
  char buf[32];
  if (n < 1024) return std::to_string(n) + " B";
  if (n < (1u << 20)) std::snprintf(buf, sizeof buf, "%.1f KB", n / 1024.0);
  else std::snprintf(buf, sizeof buf, "%.1f MB", n / 1048576.0);
  return buf;
}

// Builds the reply's view of a stored file. The share fields are null while the file is private,
// and the project key is left out altogether when the file has none. The content never appears
// here.
json entry_of(const File& f) {
  json e = json::object();
  e["id"] = f.id;
  e["filename"] = f.filename;
  e["file_size"] = f.size;
  e["file_size_formatted"] = format_size(f.size);
  e["mime_type"] = f.mime_type;
  e["created_at"] = f.created_at;
  e["is_public"] = f.is_public;
  e["share_url"] = f.is_public ? json(f.share_url) : json(nullptr);
  e["shared_at"] = f.is_public ? json(f.shared_at) : json(nullptr);
  // The service sends more of the project than the client reads.
  if (!f.project_id.empty()) e["project"] = {{"id", f.project_id}, {"name", f.project_name}, {"color", nullptr}};
  return e;
}

Reply reply(int status, const json& body) { return Reply::json(status, body.dump()); }
Reply unauthorised() { return reply(401, {{"ok", false}, {"error", "unauthorized"}}); }
Reply not_found() { return reply(404, {{"ok", false}, {"error", "file not found"}}); }

// The id is the path segment after /desktop/kitebin/files/.
std::string id_of(const RecordedRequest& req) {
  // The prefix is cut by length without being compared, so this is for routes under that path. For
  // /desktop/kitebin/files/kb_3/download the rest is "kb_3/download" and the result "kb_3"; with
  // no further slash, substr keeps the whole rest.
  static const std::string prefix = "/desktop/kitebin/files/";
  auto rest = req.path.substr(prefix.size());
  return rest.substr(0, rest.find('/'));
}

// An empty field sets no condition. The dates are plain days (YYYY-MM-DD), because matches()
// compares them with the first ten characters of created_at.
struct Filter {
  std::string q, type, date_from, date_to, project_id;
};

// A file has to pass each condition that is set. Name and type are substring searches that ignore
// ASCII case, so type "image" finds image/jpeg, while the project id must be equal.
bool matches(const File& f, const Filter& filter) {
  if (!filter.q.empty() && lower_ascii(f.filename).find(lower_ascii(filter.q)) == std::string::npos) return false;
  if (!filter.type.empty() && lower_ascii(f.mime_type).find(lower_ascii(filter.type)) == std::string::npos)
    return false;
  // Year-first days sort correctly as text, and both ends are included: a file of
  // 2026-11-20T16:40:00Z passes with dateFrom and dateTo both set to 2026-11-20.
  auto day = f.created_at.substr(0, 10);
  if (!filter.date_from.empty() && day < filter.date_from) return false;
  if (!filter.date_to.empty() && day > filter.date_to) return false;
  if (!filter.project_id.empty() && f.project_id != filter.project_id) return false;
  return true;
}

std::string query_value(const RecordedRequest& req, const std::string& key) {
  auto it = req.query.find(key);
  return it == req.query.end() ? "" : it->second;
}

// Reads the form as it arrives; only the parts' sizes and (small) bytes are kept.
std::string read_upload(const RecordedRequest& head, const httplib::ContentReader& content) {
  UploadSummary s;
  if (auto len = head.header("content-length")) s.content_length = std::stoull(*len);
  s.chunked = lower_ascii(head.header("transfer-encoding").value_or("")).find("chunked") != std::string::npos;
  // Searching backwards from position 0 is a prefix test, so the boundary parameter that follows
  // the type does not matter.
  s.multipart = lower_ascii(head.header("content-type").value_or("")).rfind("multipart/form-data", 0) == 0;
  std::vector<std::string> kept;
  // Receives the content in chunks and adds them to the newest part, so a part must exist before
  // the first chunk arrives. The size counts all of it, even when the bytes are no longer kept.
  auto take = [&](const char* data, size_t n) {
    auto& p = s.parts.back();
    p.size += n;
    // A part of exactly kKeptUploadBytes is still kept. The first chunk that would exceed it drops
    // what was collected, and as the optional is then empty, later chunks are just counted.
    if (p.bytes && p.bytes->size() + n <= kKeptUploadBytes) p.bytes->append(data, n);
    else p.bytes.reset();
    return true;
  };
  if (s.multipart) {
    s.complete = content(
        [&](const httplib::MultipartFormData& part) {
          // The bytes start as an empty string and not as nullopt, so an empty file counts as kept
          // with size 0.
          s.parts.push_back({part.name, part.filename, part.content_type, 0, std::string()});
          return true;
        },
        take);
  } else {
    // A body that is no form is read as one nameless part, which gives the chunk callback
    // something to fill. The upload route turns it down later because the part is not named
    // "files".
    s.parts.push_back({"", "", "", 0, std::string()});
    s.complete = content(take);
  }

  // The summary travels as JSON text in the request's body, and read_upload_summary is its
  // counterpart: a key changed here must change there. The bytes go as hex because JSON strings
  // must be valid UTF-8, and null marks bytes that were not kept.
  json out = json::object();
  out["content_length"] = s.content_length ? json(*s.content_length) : json(nullptr);
  out["chunked"] = s.chunked;
  out["multipart"] = s.multipart;
  out["complete"] = s.complete;
  out["parts"] = json::array();
  for (const auto& p : s.parts)
    out["parts"].push_back({{"name", p.name},
                            {"filename", p.filename},
                            {"content_type", p.content_type},
                            {"size", p.size},
                            {"bytes_hex", p.bytes ? json(to_hex(*p.bytes)) : json(nullptr)}});
  return out.dump();
}

// Assigns the next id and appends, so the end of the list is the newest file. The size is taken
// from the kept bytes, whatever the caller had set. Callers hold the store's mutex.
void add_file(FakeService::Store& store, File f) {
  f.id = "kb_" + std::to_string(store.kitebin_next_id++);
  f.size = f.bytes.size();
  store.kitebin_files.push_back(std::move(f));
}

// Sets up the upload reader, the routes and, when seeding, the sample files. The handlers share
// the store by reference and take its mutex before touching the file list.
void install(FakeService& svc, bool seed) {
  auto& store = svc.store();
  // The reader is registered for the same method and path as the upload route below, which gets
  // the finished summary as its body and not the raw form.
  svc.read_bodies("POST", "/desktop/kitebin/upload", read_upload);
  // How many times each file name arrived (under the store's lock), for tests that count uploads.
  auto arrivals = std::make_shared<std::map<std::string, uint64_t>>();

  svc.route("GET", "/_fake/kitebin/uploads", [&store, arrivals](const RecordedRequest&) {
    std::lock_guard lock(store.mutex);
    json names = json::object();
    uint64_t total = 0;
    for (const auto& [name, n] : *arrivals) {
      names[name] = n;
      total += n;
    }
    return reply(200, {{"total", total}, {"names", names}});
  });

  svc.route("POST", "/desktop/kitebin/upload", [&store, arrivals](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    auto s = read_upload_summary(req);
    // The checks run in a fixed order: a broken form gives 400 before the missing or chunked
    // length gives 411, and the parts are looked at last.
    if (!s.complete) return reply(400, {{"ok", false}, {"error", "incomplete or malformed form"}});
    if (!s.content_length || s.chunked) return reply(411, {{"ok", false}, {"error", "length required"}});
    if (s.parts.size() != 1 || s.parts[0].name != "files" || s.parts[0].filename.empty())
      return reply(400, {{"ok", false}, {"error", "expected one file part named files"}});
    const auto& part = s.parts[0];
    File f;
    f.filename = part.filename;
    f.mime_type = part.content_type.empty() ? "application/octet-stream" : part.content_type;
    f.created_at = store.now();
    // Records whether the content was small enough to keep. The download route answers 410 without
    // it, while listing and sharing still work.
    f.bytes_kept = part.bytes.has_value();
    if (part.bytes) f.bytes = *part.bytes;
    std::lock_guard lock(store.mutex);
    // Counted after the checks, so a refused upload does not show up in the tally.
    ++(*arrivals)[part.filename];
    add_file(store, f);
    auto& stored = store.kitebin_files.back();
    // add_file took the size from the kept bytes, which is 0 for a file too large to keep, so the
    // true size is put back before the entry is built.
    stored.size = part.size;
    return reply(200, {{"ok", true}, {"files", json::array({entry_of(stored)})}});
  });

  svc.route("GET", "/desktop/kitebin/files", [&store](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    Filter filter{query_value(req, "q"), query_value(req, "type"), query_value(req, "dateFrom"),
                  query_value(req, "dateTo"), query_value(req, "projectId")};
    size_t offset = req.query.count("offset") ? std::stoul(query_value(req, "offset")) : 0;
    size_t limit = req.query.count("limit") ? std::stoul(query_value(req, "limit")) : 50;
    std::lock_guard lock(store.mutex);
    json files = json::array();
    size_t total = 0;
    for (auto it = store.kitebin_files.rbegin(); it != store.kitebin_files.rend(); ++it) {  // newest first
      if (!matches(*it, filter)) continue;
      // The total so far is also this match's index from the newest. With 27 matches, offset 20
      // and limit 5, matches 20 to 24 are returned. The loop goes on after the page is full so
      // that the total covers all matches.
      if (total >= offset && files.size() < limit) files.push_back(entry_of(*it));
      ++total;
    }
    return reply(200, {{"ok", true}, {"files", files}, {"total", total}});
  });

  svc.route("DELETE", "/desktop/kitebin/files", [&store](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    auto body = json::parse(req.body, nullptr, false);
    const char* keys[] = {"dateFrom", "dateTo", "q", "type"};
    bool well_formed = body.is_object() && body.contains("filter") && body["filter"].is_object();
    // Once well_formed is false the rest of the condition is skipped, so "filter" is not looked up
    // in a body that lacks it.
    for (const char* k : keys) well_formed = well_formed && body["filter"].contains(k) && body["filter"][k].is_string();
    if (!well_formed) return reply(400, {{"ok", false}, {"error", "filter with four strings required"}});
    const auto& f = body["filter"];
    // There is no project condition in a bulk deletion, so that field stays empty. Four empty
    // strings are a valid filter and match each file, which empties the box; a missing key is
    // refused instead.
    Filter filter{f["q"], f["type"], f["dateFrom"], f["dateTo"], ""};
    std::lock_guard lock(store.mutex);
    auto& files = store.kitebin_files;
    auto before = files.size();
    files.erase(std::remove_if(files.begin(), files.end(), [&](const File& x) { return matches(x, filter); }),
                files.end());
    return reply(200, {{"ok", true}, {"deleted", before - files.size()}});
  });

  // Returns a pointer into the list, or null for an unknown id. The caller must hold the mutex for
  // as long as it uses the pointer, because adding or erasing files can move the elements.
  auto find = [&store](const std::string& id) -> File* {
    for (auto& f : store.kitebin_files)
      if (f.id == id) return &f;
    return nullptr;
  };

  // Searches by iterator and not through the helper above, because erase needs one.
  svc.route("DELETE", "/desktop/kitebin/files/*", [&store](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    auto id = id_of(req);
    std::lock_guard lock(store.mutex);
    auto& files = store.kitebin_files;
    auto it = std::find_if(files.begin(), files.end(), [&](const File& f) { return f.id == id; });
    if (it == files.end()) return not_found();
    files.erase(it);
    return reply(200, {{"ok", true}});
  });

  svc.route("GET", "/desktop/kitebin/files/*/download", [&store, find](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    std::lock_guard lock(store.mutex);
    File* f = find(id_of(req));
    if (!f) return not_found();
    if (!f->bytes_kept) return reply(410, {{"ok", false}, {"error", "content not kept"}});
    return Reply::text(200, f->bytes, "application/octet-stream");
  });

  // Makes the handler for either direction, with `on` fixed when the route is registered. Both
  // directions may be repeated: sharing again keeps the link, which is built from the id, and
  // renews the time; unsharing a private file still succeeds.
  auto share = [&store, find](bool on) {
    return [&store, find, on](const RecordedRequest& req) {
      if (!store.authorised(req)) return unauthorised();
      std::lock_guard lock(store.mutex);
      File* f = find(id_of(req));
      if (!f) return not_found();
      f->is_public = on;
      f->share_url = on ? "https://kitebin.example/s/" + f->id : "";
      f->shared_at = on ? store.now() : "";
      return reply(200, {{"ok", true}, {"file", entry_of(*f)}});
    };
  };
  svc.route("POST", "/desktop/kitebin/files/*/share", share(true));
  svc.route("DELETE", "/desktop/kitebin/files/*/share", share(false));

  svc.route("POST", "/desktop/kitebin/share/disable-all", [&store](const RecordedRequest& req) {
    if (!store.authorised(req)) return unauthorised();
    std::lock_guard lock(store.mutex);
    int64_t disabled = 0;
    for (auto& f : store.kitebin_files) {
      // Private files are passed over, so the reply's number is how many links were really
      // switched off.
      if (!f.is_public) continue;
      f.is_public = false;
      f.share_url.clear();
      f.shared_at.clear();
      ++disabled;
    }
    return reply(200, {{"ok", true}, {"disabled", disabled}});
  });

  if (seed) {
    std::lock_guard lock(store.mutex);
    // The empty id and the size 0 in these samples are placeholders that add_file replaces.
    add_file(store, {"", "Quarterly report.pdf", "application/pdf", "2026-11-02T09:14:00Z", "p1", "Launch", 0,
                     "%PDF-1.4\n% sample\n", true, false, "", ""});
    add_file(store, {"", "team-photo.jpg", "image/jpeg", "2026-11-20T16:40:00Z", "", "", 0,
                     std::string("\xFF\xD8\xFF\xE0 sample", 11), true, true, "", "2026-11-21T08:00:00Z"});
    // The link contains the id, which exists only once add_file has assigned it.
    store.kitebin_files.back().share_url = "https://kitebin.example/s/" + store.kitebin_files.back().id;
    add_file(store, {"", "notes.md", "text/markdown", "2026-12-01T11:05:00Z", "p1", "Launch", 0,
                     "# Notes\n\n- ship the drop box\n", true, false, "", ""});
    add_file(store, {"", "data export.csv", "text/csv", "2026-12-15T18:22:00Z", "", "", 0, "id,name\n1,Ada\n2,Lin\n",
                     true, false, "", ""});
    add_file(store, {"", "install.sh", "application/x-sh", "2026-12-19T07:30:00Z", "", "", 0, "#!/bin/sh\necho hello\n",
                     true, false, "", ""});
    // Older invoices, enough for the Files screen's pager: stored before the five above (the list
    // is newest first), with ids after theirs.
    for (int day = 1; day <= 22; ++day) {
      std::string dd = (day < 10 ? "0" : "") + std::to_string(day);
      add_file(store, {"", "Invoice 2026-10-" + dd + ".pdf", "application/pdf", "2026-10-" + dd + "T10:00:00Z", "", "",
                       0, "%PDF-1.4\n% invoice " + dd + "\n", true, false, "", ""});
    }
    // Moves the first five to the end, behind the 22 invoices, so the reversed listing shows them
    // first and then the invoices from the 22nd down. The 5 must match the number of samples added
    // above, and the list must have been empty before seeding.
    std::rotate(store.kitebin_files.begin(), store.kitebin_files.begin() + 5, store.kitebin_files.end());
  }
}

}  // namespace

// Turns the text written by read_upload back into a summary. A body that is not a JSON object
// gives the defaults, and as `complete` is then false, the upload route answers 400.
UploadSummary read_upload_summary(const RecordedRequest& upload) {
  UploadSummary s;
  auto v = json::parse(upload.body, nullptr, false);
  if (!v.is_object()) return s;
  // Looking up a missing key in this non-const object inserts null, so an absent length and a null
  // one both leave the optional empty.
  if (v["content_length"].is_number()) s.content_length = v["content_length"].get<uint64_t>();
  s.chunked = v.value("chunked", false);
  s.multipart = v.value("multipart", false);
  s.complete = v.value("complete", false);
  for (const auto& p : v["parts"]) {
    UploadedPart part{p["name"], p["filename"], p["content_type"], p["size"], std::nullopt};
    // Null leaves the bytes unset, meaning not kept, whereas an empty string gives present but
    // empty bytes, as for an empty file.
    if (p["bytes_hex"].is_string()) part.bytes = from_hex(p["bytes_hex"].get<std::string>());
    s.parts.push_back(std::move(part));
  }
  return s;
}

FAKE_SERVICE_ROUTES(kitebin, install);

}  // namespace nv::test
