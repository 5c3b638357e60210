/*
 * Decodes the entry document and the scripts and styles it names on a worker thread, and hands
 * each result out once. The worker publishes the set of planned paths together with the decoded
 * entry; takers first wait for that plan, then for their own path to leave the pending set. One
 * mutex guards both collections, and one condition variable wakes the takers.
 */
#include "app/asset_prefetch.hpp"

#include <algorithm>

namespace nv {

std::vector<std::string> entry_references(std::string_view html) {
  std::vector<std::string> out;
  for (std::string_view attr : {"src=\"", "href=\""}) {
    for (size_t pos = html.find(attr); pos != std::string_view::npos; pos = html.find(attr, pos + 1)) {
      size_t start = pos + attr.size(), end = html.find('"', start);
      if (end == std::string_view::npos) break;
      std::string_view value = html.substr(start, end - start);
      if (!value.starts_with("/assets/") || !(value.ends_with(".js") || value.ends_with(".css"))) continue;
      std::string path(value);
      if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(std::move(path));
    }
  }
  return out;
}

// The thread starts using the members at once, which works because thread_ is declared last; the
// table must outlive this object.
AssetPrefetch::AssetPrefetch(const AssetTable& table, std::string entry_path)
    : thread_([this, &table, entry = std::move(entry_path)] { run(table, entry); }) {}

AssetPrefetch::~AssetPrefetch() { thread_.join(); }

void AssetPrefetch::run(const AssetTable& table, const std::string& entry_path) {
  auto entry = table.serve(entry_path);
  std::vector<std::string> refs = entry ? entry_references(entry->bytes) : std::vector<std::string>{};
  {
    std::lock_guard lock(mu_);
    ready_.emplace(entry_path, std::move(entry));
    pending_.insert(refs.begin(), refs.end());
    // Without this, an entry that names itself would make takers wait for a second decode.
    pending_.erase(entry_path);
    planned_ = true;
  }
  cv_.notify_all();
  for (const auto& path : refs) {
    auto asset = table.serve(path);
    {
      std::lock_guard lock(mu_);
      if (!pending_.erase(path)) continue;
      ready_.emplace(path, std::move(asset));
    }
    cv_.notify_all();
  }
}

std::optional<ServedAsset> AssetPrefetch::take(std::string_view request_path) {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return planned_; });
  const std::string path(request_path);
  cv_.wait(lock, [&] { return !pending_.contains(path); });
  auto it = ready_.find(path);
  if (it == ready_.end()) return std::nullopt;
  auto asset = std::move(it->second);
  ready_.erase(it);
  return asset;
}

}  // namespace nv
