/*
 * Uploads local files one after another as multipart requests, streaming each from its descriptor
 * into curl. upload_to_kitebin reads the token once, then for each path emits a started event,
 * runs upload_one and emits the outcome, so one file's failure does not stop the rest. upload_one
 * checks and opens the file, and send_upload makes the request with a PartReader as the body's
 * source. curl calls that reader during perform, so the reader, form, headers and descriptor must
 * live until perform returns.
 */
#include "files/kitebin_upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "app/logging.hpp"
#include "backend/network.hpp"
#include "base/errno_text.hpp"
#include "base/unique_fd.hpp"
#include "base/utf8.hpp"
#include "files/kitebin_mime.hpp"
#include "files/kitebin_text.hpp"

namespace nv::files {

namespace {

// Feeds the part from the file, never past the declared length. A file that ends early or
// still has bytes after it aborts the request at once: curl would otherwise wait for bytes that
// never come, or the server would read a different file than the one declared.
struct PartReader {
  // Borrowed: the caller keeps it open during the transfer and closes it afterwards.
  int fd;
  uint64_t length;
  // Bytes handed over so far. It has to agree with the descriptor's offset, so seek_part moves
  // both.
  uint64_t sent = 0;
  // The reason for an abort, kept here because curl itself reports only that a callback stopped
  // the transfer.
  std::optional<std::string> fault;

  // Loops because read may return fewer bytes than asked for. To curl a return of 0 means the end
  // of the data, so a file that ends early has to go through abort instead. With length 10 and
  // room 4 the calls return 4, 4 and 2.
  size_t fill(char* buffer, size_t room) {
    size_t filled = 0;
    while (filled < room && sent < length) {
      // Straight into curl's buffer, as much as it has room for.
      size_t want = static_cast<size_t>(std::min<uint64_t>(room - filled, length - sent));
      ssize_t got = ::read(fd, buffer + filled, want);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return abort("cannot read the file: " + errno_text(errno));
      if (got == 0) return abort(changed());
      filled += static_cast<size_t>(got);
      sent += static_cast<uint64_t>(got);
    }
    // Tries one more byte as soon as the declared length is reached, before the last block goes
    // back to curl, so a grown file stops the request while it is still incomplete.
    if (sent == length && filled > 0) {
      char probe;
      ssize_t more;
      do more = ::read(fd, &probe, 1);
      while (more < 0 && errno == EINTR);
      if (more > 0)
        return abort("the file grew while it was sent (more than the " + std::to_string(length) + " bytes declared)");
    }
    return filled;
  }

  size_t abort(std::string why) {
    fault = std::move(why);
    return CURL_READFUNC_ABORT;
  }

  std::string changed() const {
    return "the file shrank while it was sent (" + std::to_string(sent) + " of " + std::to_string(length) +
           " bytes read)";
  }
};

size_t read_part(char* buffer, size_t size, size_t nitems, void* arg) {
  return static_cast<PartReader*>(arg)->fill(buffer, size * nitems);
}

// Lets curl rewind the body when it has to send it again. sent must follow the file offset, or
// fill would go on counting from the old position and end the body too early. An offset equal to
// length is valid and leaves nothing to send.
int seek_part(void* arg, curl_off_t offset, int origin) {
  auto* r = static_cast<PartReader*>(arg);
  if (origin != SEEK_SET || offset < 0 || static_cast<uint64_t>(offset) > r->length) return CURL_SEEKFUNC_CANTSEEK;
  if (::lseek(r->fd, offset, SEEK_SET) < 0) return CURL_SEEKFUNC_FAIL;
  r->sent = static_cast<uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

size_t collect_body(char* data, size_t size, size_t nmemb, void* userdata) {
  static_cast<std::string*>(userdata)->append(data, size * nmemb);
  // curl treats a count other than the one offered as a write error and ends the transfer.
  return size * nmemb;
}

Error too_large(uint64_t size) { return Err("File too large (" + std::to_string(size) + " bytes, max 500 MB)"); }

// file_id stays absent when the service sends no id, for the progress event; result.id is then an
// empty text.
struct Uploaded {
  KitebinFileResult result;
  std::optional<std::string> file_id;
};

Result<Uploaded> upload_one(Context& ctx, const std::string& token, const std::string& path,
                            const std::string& local_name) {
  // Checking the path first turns away a folder, device or FIFO without opening it. The same
  // checks run again on the descriptor, because the path may name another file by then. A size of
  // exactly kMaxUploadBytes passes.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Err("Cannot read file: " + errno_text(errno));
  if (!S_ISREG(st.st_mode)) return Err("Not a regular file");
  if (static_cast<uint64_t>(st.st_size) > kMaxUploadBytes) return too_large(static_cast<uint64_t>(st.st_size));
  std::string content_type = guess_mime_type(last_component(path));

  // Non-blocking, so that a FIFO put in the file's place cannot hang the open.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return Err("Failed to open file: " + errno_text(errno));
  // The declared length is the opened file's own size, and the cap holds for it too.
  struct stat opened {};
  if (::fstat(fd.get(), &opened) != 0) return Err("Failed to read file metadata: " + errno_text(errno));
  if (!S_ISREG(opened.st_mode)) return Err("Not a regular file");
  if (static_cast<uint64_t>(opened.st_size) > kMaxUploadBytes) return too_large(static_cast<uint64_t>(opened.st_size));
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  UploadSource source{fd.get(), static_cast<uint64_t>(opened.st_size), local_name, content_type};
  auto reply = send_upload(ctx, token, source);
  if (!reply) return Err("Network error: " + reply.error());
  // Gives the same text as a missing token. It has to come before the success test, which would
  // report these two as server errors.
  if (reply->status == 401 || reply->status == 403) return Err("not_authenticated");
  if (!reply->success()) {
    std::string text = reply->body_error ? std::string() : to_valid_utf8(reply->body);
    return Err("Server error: HTTP " + std::to_string(reply->status) + " (" + std::string(utf8_prefix(text, 200).text) +
               ")");
  }
  // The status was a success, but the body broke off while it was received.
  if (reply->body_error) return Err("Parse error: " + *reply->body_error);
  auto parsed = read_upload_response(reply->body);
  if (!parsed) return Err("Parse error: error decoding response body");

  Uploaded out;
  out.result.filename = local_name;
  // Each request carries one file, so only the first entry is read. Without an entry the upload
  // still counts as done, with the local name and an empty id.
  if (parsed->files && !parsed->files->empty()) {
    const auto& entry = parsed->files->front();
    out.result.id = entry.id.value_or("");
    if (entry.filename) out.result.filename = *entry.filename;
    out.result.file_size = entry.file_size;
    out.result.file_size_formatted = entry.file_size_formatted;
    out.result.mime_type = entry.mime_type;
    out.file_id = entry.id;
  }
  return out;
}

}  // namespace

// Reads source.fd from its current position, which must be the start of the file: length counts
// from there, and seek_part uses body offsets as file offsets.
Result<backend::HttpResponse> send_upload(const Context& ctx, const std::string& token, const UploadSource& source) {
  auto client = TRY(backend::client_long(ctx, token));  // refuses a token that is not header-safe
  backend::HttpRequest request;
  request.method = "POST";
  request.url = backend::api_url(ctx, "/desktop/kitebin/upload");
  auto prepared = backend::prepare(client, request);
  CURL* h = prepared.handle.get();
  // Exactly these headers: no JSON defaults, and no Content-Type of ours, so that the form's
  // own multipart type with its boundary goes out. The empty Expect spares the 100-continue wait.
  backend::CurlHeaders headers(curl_slist_append(nullptr, ("Authorization: Bearer " + token).c_str()));
  // Appending to a list that is not empty keeps its head, so headers still owns the whole list.
  curl_slist_append(headers.get(), "Expect:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  PartReader reader{source.fd, source.length, 0, std::nullopt};
  backend::CurlMime form(curl_mime_init(h));
  curl_mimepart* part = curl_mime_addpart(form.get());
  curl_mime_name(part, "files");
  curl_mime_filename(part, source.file_name.c_str());
  curl_mime_type(part, source.content_type.c_str());
  // The null argument is the free callback: reader is a local here, so curl has nothing to
  // release. The length given makes the part's size known before sending.
  curl_mime_data_cb(part, static_cast<curl_off_t>(source.length), read_part, seek_part, nullptr, &reader);
  curl_easy_setopt(h, CURLOPT_MIMEPOST, form.get());
  // Fewer, larger reads and sends: memory stays one buffer.
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBuffer);

  backend::HttpResponse resp;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &resp.body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, backend::collect_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &resp.headers);
  CURLcode rc = backend::perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &resp.status);
  // Comes before the rc test, since curl's own text would hide why the reader gave up.
  if (reader.fault) return Err(*reader.fault);
  if (rc != CURLE_OK) {
    std::string reason = errbuf[0] ? errbuf : curl_easy_strerror(rc);
    // Status 0 means that no response arrived, so the request failed as a whole. Otherwise the
    // reply is returned with body_error set, and upload_one can still act on a 401 whose body was
    // cut off.
    if (resp.status == 0) return Err(reason);
    resp.body_error = reason;
  }
  return resp;
}

Result<KitebinUploadResult> upload_to_kitebin(Context& ctx, const std::vector<std::string>& paths) {
  auto token = ctx.state.token();
  if (!token) return Err("not_authenticated");

  KitebinUploadResult result;
  const uint64_t total = paths.size();
  for (uint64_t index = 0; index < total; ++index) {
    const std::string& path = paths[index];
    const std::string name = local_file_name(path);
    // index counts from 0: three paths give 0, 1 and 2 with a total of 3. The same record is sent
    // again after the upload with its status changed.
    KitebinUploadProgress progress{path, name, "started", index, total, std::nullopt, std::nullopt};
    ctx.app.emit(kUploadProgressEvent, Value(progress));

    auto outcome = upload_one(ctx, *token, path, name);
    if (outcome) {
      result.uploaded.push_back(outcome->result);
      progress.status = "completed";
      progress.file_id = outcome->file_id;
    } else {
      result.failed.push_back({path, outcome.error()});
      progress.status = "failed";
      progress.error = outcome.error();
    }
    ctx.app.emit(kUploadProgressEvent, Value(progress));
  }
  log().info("KiteBin upload complete: {} uploaded, {} failed", result.uploaded.size(), result.failed.size());
  // An empty list of paths gives ok with nothing uploaded. Failures of single files show up here
  // and in failed, not as an error of the call.
  result.ok = result.failed.empty();
  return result;
}

}  // namespace nv::files
