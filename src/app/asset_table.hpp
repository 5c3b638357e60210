#pragma once
// The page, embedded: each file one brotli stream, found by its key ("/assets/x.js").
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nv {

struct AssetEntry {
  std::string_view key;
  const unsigned char* data;
  size_t size;
};

namespace generated {
std::span<const AssetEntry> embedded_assets();
std::span<const std::string_view> embedded_script_hashes();
}  // namespace generated

struct ServedAsset {
  std::string key;  // the key actually served (after fall-backs)
  std::string bytes;
  std::string mime_type;
};

class AssetTable {
 public:
  AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes);
  static AssetTable embedded();

  // Decoded bytes of exactly this key; a stream that does not decode counts as missing.
  std::optional<std::string> lookup(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }
  std::span<const std::string_view> script_hashes() const { return hashes_; }

  // The scheme's serving rule: one trailing "/" off, percent-decoded, leading "/" off,
  // "" means index.html; then path, path.html, path/index.html, /index.html.
  std::optional<ServedAsset> serve(std::string_view request_path) const;

 private:
  // Gives back the mapped pages of the program's own compressed files once a file is decoded:
  // they stay in the file cache, where the next read finds them, instead of in the program's
  // memory for its whole run. Only for the embedded table: its bytes are the program file's.
  void release_read_pages() const;

  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> hashes_;
  bool release_pages_ = false;
  std::unordered_map<std::string_view, size_t> index_;
};

std::optional<std::string> brotli_decode(const unsigned char* data, size_t size);
std::string mime_type_for_key(std::string_view key);

}  // namespace nv
