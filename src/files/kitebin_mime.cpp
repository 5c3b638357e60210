/*
 * Maps a file name to a content type by looking up its last extension in a table fixed at compile
 * time. guess_mime_type gets the extension from file_extension, lowers its ASCII letters and runs
 * a binary search, which depends on the table order that the static_assert enforces. There is no
 * error path: a name that leads to no entry gets the fallback type. The file's contents play no
 * part, only its name.
 */
#include "files/kitebin_mime.hpp"

#include "base/ascii.hpp"
#include "base/utf8.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "files/kitebin_text.hpp"

namespace nv::files {

namespace {

using Entry = std::pair<std::string_view, std::string_view>;

// Sorted by extension (lower case) for the binary search below.
constexpr std::array kTypes{
    Entry{"3gp", "video/3gpp"},
    Entry{"7z", "application/x-7z-compressed"},
    Entry{"aac", "audio/aac"},
    Entry{"ai", "application/postscript"},
    Entry{"apk", "application/vnd.android.package-archive"},
    Entry{"avi", "video/x-msvideo"},
    Entry{"avif", "image/avif"},
    Entry{"bmp", "image/bmp"},
    Entry{"bz2", "application/x-bzip2"},
    Entry{"c", "text/x-c"},
    Entry{"cpp", "text/x-c"},
    Entry{"css", "text/css"},
    Entry{"csv", "text/csv"},
    Entry{"dmg", "application/x-apple-diskimage"},
    Entry{"doc", "application/msword"},
    Entry{"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
    Entry{"eml", "message/rfc822"},
    Entry{"eps", "application/postscript"},
    Entry{"epub", "application/epub+zip"},
    Entry{"flac", "audio/flac"},
    Entry{"gif", "image/gif"},
    Entry{"gz", "application/gzip"},
    Entry{"h", "text/x-c"},
    Entry{"heic", "image/heic"},
    Entry{"heif", "image/heif"},
    Entry{"htm", "text/html"},
    Entry{"html", "text/html"},
    Entry{"ico", "image/x-icon"},
    Entry{"ics", "text/calendar"},
    Entry{"jpeg", "image/jpeg"},
    Entry{"jpg", "image/jpeg"},
    Entry{"js", "text/javascript"},
    Entry{"json", "application/json"},
    Entry{"key", "application/vnd.apple.keynote"},
    Entry{"log", "text/plain"},
    Entry{"m4a", "audio/mp4"},
    Entry{"m4v", "video/x-m4v"},
    Entry{"md", "text/markdown"},
    Entry{"mid", "audio/midi"},
    Entry{"midi", "audio/midi"},
    Entry{"mjs", "text/javascript"},
    Entry{"mkv", "video/x-matroska"},
    Entry{"mov", "video/quicktime"},
    Entry{"mp3", "audio/mpeg"},
    Entry{"mp4", "video/mp4"},
    Entry{"mpeg", "video/mpeg"},
    Entry{"mpg", "video/mpeg"},
    Entry{"numbers", "application/vnd.apple.numbers"},
    Entry{"odp", "application/vnd.oasis.opendocument.presentation"},
    Entry{"ods", "application/vnd.oasis.opendocument.spreadsheet"},
    Entry{"odt", "application/vnd.oasis.opendocument.text"},
    Entry{"oga", "audio/ogg"},
    Entry{"ogg", "audio/ogg"},
    Entry{"ogv", "video/ogg"},
    Entry{"opus", "audio/opus"},
    Entry{"otf", "font/otf"},
    Entry{"pages", "application/vnd.apple.pages"},
    Entry{"pdf", "application/pdf"},
    Entry{"png", "image/png"},
    Entry{"ppt", "application/vnd.ms-powerpoint"},
    Entry{"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
    Entry{"ps", "application/postscript"},
    Entry{"psd", "image/vnd.adobe.photoshop"},
    Entry{"py", "text/x-python"},
    Entry{"rar", "application/vnd.rar"},
    Entry{"rtf", "application/rtf"},
    Entry{"sh", "application/x-sh"},
    Entry{"sql", "application/sql"},
    Entry{"svg", "image/svg+xml"},
    Entry{"tar", "application/x-tar"},
    Entry{"tgz", "application/gzip"},
    Entry{"tif", "image/tiff"},
    Entry{"tiff", "image/tiff"},
    Entry{"toml", "application/toml"},
    Entry{"ttf", "font/ttf"},
    Entry{"txt", "text/plain"},
    Entry{"vcf", "text/vcard"},
    Entry{"wasm", "application/wasm"},
    Entry{"wav", "audio/wav"},
    Entry{"weba", "audio/webm"},
    Entry{"webm", "video/webm"},
    Entry{"webp", "image/webp"},
    Entry{"woff", "font/woff"},
    Entry{"woff2", "font/woff2"},
    Entry{"xls", "application/vnd.ms-excel"},
    Entry{"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
    Entry{"xml", "application/xml"},
    Entry{"xz", "application/x-xz"},
    Entry{"yaml", "application/yaml"},
    Entry{"yml", "application/yaml"},
    Entry{"zip", "application/zip"},
    Entry{"zst", "application/zstd"},
};

// Asks for each extension to be strictly less than the next, so a repeated one fails the build
// just like a misplaced one. The comparison is by character code: digits come before letters and a
// prefix before the longer word, as in "3gp" < "7z" < "aac" and "htm" < "html". New entries must
// be in lower case, because the key searched for is.
constexpr bool sorted_table() {
  for (size_t i = 1; i < kTypes.size(); ++i)
    if (!(kTypes[i - 1].first < kTypes[i].first)) return false;
  return true;
}
// In an unsorted table lower_bound could miss an entry that exists, and a known extension would
// quietly get the fallback type.
static_assert(sorted_table(), "keep the extension table sorted");

constexpr std::string_view kFallback = "application/octet-stream";

}  // namespace

// Expects a bare file name, not a path: for "dir.d/file" the last dot is in the folder and the
// result would be "d/file". The returned view points into name's characters and must not outlive
// them.
std::optional<std::string_view> file_extension(std::string_view name) {
  // The last dot of ".." is at index 1, so the test below would let it through with an empty
  // extension.
  if (name == "..") return std::nullopt;
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A trailing dot gives an empty extension, not none: "notes." returns a view of length zero,
  // which the table lacks. ".env.txt" has its last dot at index 4 and gives "txt".
  return name.substr(dot + 1);
}

std::string guess_mime_type(std::string_view name) {
  auto ext = file_extension(name);
  if (!ext || !is_valid_utf8(*ext)) return std::string(kFallback);
  // "photo.JPG" is looked up as "jpg" and "archive.tar.gz" as "gz", which gives
  // "application/gzip".
  std::string lower = lower_ascii(*ext);
  auto it = std::lower_bound(kTypes.begin(), kTypes.end(), lower,
                             [](const Entry& e, const std::string& key) { return e.first < key; });
  // lower_bound finds the first entry not less than the key, which need not be equal: "jpe" lands
  // on "jpeg" and is rejected by the comparison. The end test has to come first, since a key such
  // as "zzz" sorts after the last entry and leaves nothing to read.
  if (it == kTypes.end() || it->first != lower) return std::string(kFallback);
  return std::string(it->second);
}

}  // namespace nv::files
