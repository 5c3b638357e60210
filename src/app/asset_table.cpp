/*
 * Serves the page's files from brotli streams held in memory. A request path is normalised and
 * turned into a list of candidate keys, the index maps a key to its entry, the stream is decoded
 * in full into a fresh string, and the MIME type follows from the key that matched. Nothing
 * decoded is kept, so a repeated request decodes again. For the embedded table, the compressed
 * pages are handed back to the system after each lookup that finds an entry.
 */
#include "app/asset_table.hpp"

#include <brotli/decode.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>

#include "app/logging.hpp"
#include "base/ascii.hpp"
#include "base/owned.hpp"

namespace nv {

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
    : entries_(entries), hashes_(script_hashes) {
  index_.reserve(entries.size());
  // The index keeps views of the entries' keys, so the entry data must outlive the table; for a
  // duplicate key the first entry wins, since emplace does not overwrite.
  for (size_t i = 0; i < entries.size(); ++i) index_.emplace(entries[i].key, i);
}

AssetTable AssetTable::embedded() {
  AssetTable table(generated::embedded_assets(), generated::embedded_script_hashes());
  table.release_pages_ = true;
  return table;
}

void AssetTable::release_read_pages() const {
#ifdef MADV_DONTNEED
  if (!release_pages_ || entries_.empty()) return;
  auto first = reinterpret_cast<uintptr_t>(entries_.front().data), last = first;
  for (const auto& e : entries_) {
    first = std::min(first, reinterpret_cast<uintptr_t>(e.data));
    last = std::max(last, reinterpret_cast<uintptr_t>(e.data) + e.size);
  }
  // Whole pages inside the files' bytes only; a read-only file mapping reads again from the file.
  const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start rounds up and the end down, so neighbouring data sharing a page is left alone. With
  // 4096-byte pages, bytes 5000 to 20000 give 8192 to 16384; a range without a whole page is
  // skipped.
  first = (first + page - 1) / page * page;
  last = last / page * page;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#endif
}

std::optional<std::string> brotli_decode(const unsigned char* data, size_t size) {
  Owned<BrotliDecoderState, BrotliDecoderDestroyInstance> st(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!st) return std::nullopt;
  // Decoded straight into the string, which starts with room for text's usual four to one and
  // doubles when that is not enough: no copies through a buffer or of a growing string.
  std::string out(std::max<size_t>(size * 4, 4096), '\0');
  size_t used = 0;
  size_t avail_in = size;
  const uint8_t* next_in = data;
  for (;;) {
    size_t avail_out = out.size() - used;
    // Computed anew each round, since growing the string may move its buffer; the bytes before
    // used are already decoded.
    auto* next_out = reinterpret_cast<uint8_t*>(out.data()) + used;
    auto r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used = out.size() - avail_out;
    if (r == BROTLI_DECODER_RESULT_SUCCESS) {
      // Bytes left over after the end of the stream make the whole file invalid.
      if (avail_in != 0) return std::nullopt;
      out.resize(used);
      return out;
    }
    if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // error, or the stream ended early
  }
}

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return std::nullopt;
  const AssetEntry& e = entries_[it->second];
  auto bytes = brotli_decode(e.data, e.size);
  release_read_pages();
  return bytes;
}

namespace {
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // An incomplete or non-hex escape passes through unchanged: %41 becomes A, while %4 and %zz
    // stay as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]), lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}
}  // namespace

std::string mime_type_for_key(std::string_view key) {
  static const std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
      {".wasm", "application/wasm"},
  }};
  auto slash = key.rfind('/');
  std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  // Searched in the last path part only, so a dot in a folder name is not taken for an extension.
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "application/octet-stream";
  std::string ext = lower_ascii(name.substr(dot));
  for (auto& [e, t] : kTypes)
    if (e == ext) return std::string(t);
  return "application/octet-stream";
}

std::optional<ServedAsset> AssetTable::serve(std::string_view request_path) const {
  std::string_view p = request_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";

  // For /docs/ the keys tried are /docs, /docs.html, /docs/index.html and /index.html. The last
  // lets an unknown path get the entry page, so nullopt means that even this one is absent or does
  // not decode.
  const std::array<std::string, 4> candidates{"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                              "/index.html"};
  for (const auto& key : candidates) {
    if (auto bytes = lookup(key)) return ServedAsset{key, std::move(*bytes), mime_type_for_key(key)};
    log().debug("asset {} not found", escape_log_text(key));
  }
  log().error("asset not found: {}", escape_log_text(request_path));
  return std::nullopt;
}

}  // namespace nv
