/*
 * Carries a download from a request to an opened or revealed file, and cleans up what earlier runs
 * left. download_and_open fits the name to the length limit and passes the transfer a callback
 * that builds the private folder and the temporary file in it. Only after a complete transfer is
 * the temporary committed under its final name, and that name then decides between opening and
 * revealing. The cleaners turn outside text into single path components, while the folder and file
 * helpers check those components again before touching the disk.
 */
#include "shell/download.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "app/logging.hpp"
#include "backend/download.hpp"
#include "base/errno_text.hpp"
#include "base/utf8.hpp"
#include "platform/opener.hpp"

namespace nv::shell {

namespace {

bool is_alphanumeric(UChar32 c) {
  // The alphabetic property leaves out decimal digits, so the number categories are tested beside
  // it.
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// One output character per input scalar value; a byte that is not valid UTF-8 counts as one.
template <typename Keep>
std::string clean(std::string_view text, Keep keep_extra) {
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t i = 0;
  const auto n = static_cast<int32_t>(text.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    // U8_NEXT moves i past what it read and yields a negative c for ill-formed input, hence the
    // sign test before any property lookup.
    U8_NEXT(s, i, n, c);
    if (c >= 0 && (is_alphanumeric(c) || keep_extra(c))) out.append(text.substr(start, i - start));
    else out += '_';
  }
  return out;
}

// Full Unicode lower-casing (root locale) of UTF-8 text.
std::string lower_case(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  // A measuring pass: with no destination it only fills in len16 and reports a buffer overflow,
  // which is expected and is why the status is reset before the real conversion.
  u_strFromUTF8WithSub(nullptr, 0, &len16, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  status = U_ZERO_ERROR;
  std::u16string src(static_cast<size_t>(len16), u'\0');
  u_strFromUTF8WithSub(src.data(), len16, nullptr, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
  if (U_FAILURE(status)) return std::string(text);
  // Lower-casing can lengthen text, so the buffer leaves three units for each one plus a
  // terminator. The same factor serves the way back below, where one UTF-16 unit takes at most
  // three UTF-8 bytes.
  std::u16string lower(src.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  int32_t lower_len = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), src.data(), len16, "", &status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out(static_cast<size_t>(lower_len) * 3 + 1, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, lower.data(), lower_len, &status);
  if (U_FAILURE(status)) return std::string(text);
  out.resize(static_cast<size_t>(out_len));
  return out;
}

constexpr size_t kNameLimit = 255;        // bytes of one name, as most file systems allow
constexpr size_t kLongestExtension = 32;  // a longer "extension" is part of the name

// Tested in this order; the first ending that matches decides.
constexpr std::array<std::string_view, 45> kExecutableEndings = {".command", ".terminal", ".app", ".workflow",
                                                                 ".action", ".scpt", ".scptd", ".applescript",
                                                                 ".osascript", ".prefpane", ".pkg", ".mpkg", ".dmg",
                                                                 ".sh", ".bash", ".zsh", ".ksh", ".csh", ".run", ".bin",
                                                                 ".exe", ".bat", ".cmd", ".com", ".msi", ".msp", ".scr",
                                                                 ".ps1", ".psm1", ".vbs", ".vbe", ".js", ".jse", ".wsf",
                                                                 ".wsh", ".hta", ".cpl", ".lnk", ".reg", ".jar",
                                                                 // Linux launchers and packages.
                                                                 ".desktop", ".appimage", ".deb", ".rpm",
                                                                 ".flatpakref"};

// Opens one directory level below `parent` (or the absolute `name` when parent is -1), creating
// it 0700 when missing; refuses links, non-directories and folders of other users.
Result<UniqueFd> open_private_dir(int parent, const std::string& name, const std::filesystem::path& shown) {
  const char* n = name.c_str();
  // An existing entry is accepted here whatever it is; the open and the checks after it decide
  // whether it can be used.
  if (::mkdirat(parent < 0 ? AT_FDCWD : parent, n, 0700) != 0 && errno != EEXIST)
    return Err("cannot create " + shown.string() + ": " + errno_text(errno));
  UniqueFd fd(::openat(parent < 0 ? AT_FDCWD : parent, n, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    // errno is saved first because building the message may change it.
    int err = errno;
    if (err == ELOOP || err == ENOTDIR) return Err(shown.string() + " is not a plain folder (a link or a file)");
    return Err("cannot open " + shown.string() + ": " + errno_text(err));
  }
  struct stat st {};
  // Owner and mode are read from the open descriptor, so they describe the folder that was opened
  // even if the name is pointed elsewhere meanwhile.
  if (::fstat(fd.get(), &st) != 0) return Err("cannot inspect " + shown.string() + ": " + errno_text(errno));
  if (st.st_uid != ::geteuid()) return Err(shown.string() + " belongs to another user");
  // Only group and other bits trigger the change: 0755 & 077 is 055, so that folder becomes 0700,
  // while one already at 0700 is left alone.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return Err("cannot make " + shown.string() + " private: " + errno_text(errno));
  return fd;
}

// Accepts exactly one level of a path. The cleaners keep dots in file names, so ".." passes
// through sanitize_file_name unchanged and has to be stopped here.
bool is_plain_component(const std::string& part) {
  return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos &&
         part.find('\0') == std::string::npos;
}

}  // namespace

// Dots and underscores come out as "_" too: "a b.c" becomes "a_b_c", where sanitize_file_name
// gives "a_b.c".
std::string sanitize_path_id(std::string_view text) {
  return clean(text, [](UChar32 c) { return c == '-'; });
}

std::string sanitize_file_name(std::string_view text) {
  return clean(text, [](UChar32 c) { return c == '-' || c == '.' || c == '_'; });
}

void to_json(Value& v, const OpenFileResult& r) {
  v = Value::object();
  v["action"] = r.action;
  // The path as the page can read it: bytes that are not UTF-8 become U+FFFD.
  v["path"] = to_valid_utf8(r.path);
}

bool is_executable_name(std::string_view file_name) {
  // Lower-casing first lets "Setup.EXE" match ".exe". Only the name is judged; the file's content
  // is not looked at.
  const std::string lower = lower_case(file_name);
  for (auto ending : kExecutableEndings) {
    if (lower.size() >= ending.size() && std::string_view(lower).substr(lower.size() - ending.size()) == ending)
      return true;
  }
  return false;
}

Result<std::filesystem::path> prepare_download_folder(const Context& ctx, const std::vector<std::string>& parts) {
  const auto& base = ctx.settings.download_dir;
  if (base.empty() || !base.is_absolute()) return Err("no per-user download folder is configured");
  // Every part is checked before anything is created, so a bad one leaves no half-built folder
  // chain behind.
  for (const auto& part : parts)
    if (!is_plain_component(part)) return Err("invalid folder name \"" + part + "\"");

  // The folders above the download folder are the system's; from it downwards each level is ours.
  std::error_code ec;
  std::filesystem::create_directories(base.parent_path(), ec);
  if (ec) return Err("cannot create " + base.parent_path().string() + ": " + ec.message());
  auto fd = TRY(open_private_dir(-1, base.string(), base));
  std::filesystem::path folder = base;
  UniqueFd current = std::move(fd);
  for (const auto& part : parts) {
    folder /= part;
    // Each level is opened relative to the descriptor of the one above. O_NOFOLLOW covers only the
    // last component of a path, so going down one name at a time applies it to every level from
    // the download folder on.
    current = TRY(open_private_dir(current.get(), part, folder));
  }
  return folder;
}

std::string fit_file_name(std::string_view cleaned_name) {
  if (cleaned_name.size() <= kNameLimit) return std::string(cleaned_name);
  size_t dot = cleaned_name.rfind('.');
  std::string_view ext;
  // The extension length includes its dot, and a dot in first place starts a hidden name, not an
  // extension. For a 300-byte name ending in ".pdf", ext takes 4 bytes and the 296-byte stem is
  // cut to at most 251, which keeps the total within 255.
  if (dot != std::string_view::npos && dot > 0 && cleaned_name.size() - dot <= kLongestExtension)
    ext = cleaned_name.substr(dot);
  std::string_view stem = cleaned_name.substr(0, cleaned_name.size() - ext.size());
  return std::string(utf8_cut_bytes(stem, kNameLimit - ext.size())) + std::string(ext);
}

Result<std::unique_ptr<ReplacingFile>> create_download_file(const std::filesystem::path& folder,
                                                            const std::string& cleaned_name) {
  if (!is_plain_component(cleaned_name)) return Err("invalid file name \"" + cleaned_name + "\"");
  auto file = std::make_unique<ReplacingFile>(folder / cleaned_name, std::filesystem::path(), 0600);
  // open returns an errno value, with zero meaning success; commit follows the same convention.
  if (int err = file->open()) return Err("cannot create a file in " + folder.string() + ": " + errno_text(err));
  return file;
}

Result<OpenFileResult> open_or_reveal_downloaded(Context& ctx, const std::filesystem::path& path,
                                                 const std::string& cleaned_name) {
  auto* opener = ctx.platform.opener;
  // The executable test comes before any use of the opener, so such a name never reaches open, not
  // even as a fallback when revealing fails.
  if (is_executable_name(cleaned_name)) {
    log().warn("Refusing to auto-launch potentially executable file; revealing instead: {}",
               escape_log_text(cleaned_name));
    if (!opener) return Err("Failed to reveal file: no file manager is available");
    auto r = opener->reveal(path.string());
    if (!r) return Err("Failed to reveal file: " + r.error());
    // "revealed" only when a file manager shows it: the page tells the user where to look.
    return OpenFileResult{*r == platform::Revealed::InFileManager ? "revealed" : "folder_opened", path.string()};
  }
  if (!opener) return Err("Failed to open file: no file opener is available");
  auto r = opener->open(path.string());
  if (!r) return Err("Failed to open file: " + r.error());
  return OpenFileResult{"opened", path.string()};
}

Result<OpenFileResult> download_and_open(Context& ctx, const backend::ClientConfig& client,
                                         const backend::HttpRequest& request, const std::vector<std::string>& folder,
                                         const std::string& cleaned_name, std::string (*write_error)(int err)) {
  const std::string name = fit_file_name(cleaned_name);
  std::optional<std::filesystem::path> file_path;
  std::unique_ptr<ReplacingFile> file;
  // Runs inside the transfer and stores its results in the outer variables, so the file outlives
  // the callback and the caller can commit or drop it. The transfer gets the bare descriptor;
  // ownership stays with file.
  auto open_sink = [&]() -> Result<int> {
    auto dir = prepare_download_folder(ctx, folder);
    if (!dir) return Err("Temp dir error: " + dir.error());
    auto made = create_download_file(*dir, name);
    if (!made) return Err("Write error: " + made.error());
    file = std::move(*made);
    file_path = *dir / name;
    return file->fd();
  };
  auto failure = backend::download_to_file(client, request, open_sink);
  if (failure) {
    file.reset();  // a file cut short is not the download: its temporary goes, an earlier copy stays
    using Kind = backend::DownloadFailure::Kind;
    switch (failure->kind) {
      case Kind::Network: return Err("Network error: " + failure->detail);
      case Kind::Status: return Err("Download failed: HTTP " + std::to_string(failure->status));
      case Kind::Read: return Err("Read error: " + failure->detail);
      // Passed on without a prefix, since the messages made by open_sink already begin with "Temp
      // dir error" or "Write error".
      case Kind::Open: return Err(failure->detail);
      case Kind::Write: return Err("Write error: " + write_error(failure->error_number));
    }
  }
  // Committing must come before opening, because file_path is the final name and until now may be
  // absent or hold an earlier copy. Both file and file_path are set only by open_sink, so this
  // point relies on a transfer without failure having called it.
  if (int err = file->commit()) return Err("Write error: " + write_error(err));
  // The fitted name is passed, not the caller's, so the executable test sees the name the file has
  // on disk.
  return open_or_reveal_downloaded(ctx, *file_path, name);
}

void remove_left_over_downloads(const Context& ctx) {
  // The download folder holds <id>/ and task-attachments/<id>/ below it.
  size_t removed = 0;
  // The 2 matches the deeper layout: <id>/ is one level down, task-attachments/<id>/ two.
  if (!ctx.settings.download_dir.empty()) removed += remove_left_over_temporaries(ctx.settings.download_dir, 2);
  if (auto journal = journal_folder(ctx.settings); !journal.empty()) removed += remove_journaled_temporaries(journal);
  if (removed) log().info("Removed {} unfinished download(s) left by an earlier run", removed);
}

}  // namespace nv::shell
