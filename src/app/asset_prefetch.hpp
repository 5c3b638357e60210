#pragma once
// The page's first files served ahead of their requests: the entry document and the scripts and
// stylesheets it names are decoded on a thread of their own while the page's process starts, and
// the first load takes them ready instead of decoding each on the main thread while it waits.
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/asset_table.hpp"

namespace nv {

// The absolute paths (/assets/...) of the scripts and stylesheets that an HTML document names in
// src="..." and href="..." attributes, in their order.
std::vector<std::string> entry_references(std::string_view html);

class AssetPrefetch {
 public:
  // Starts at once; `entry_path` is the path the first request will ask for ("/index.html").
  AssetPrefetch(const AssetTable& table, std::string entry_path);
  ~AssetPrefetch();
  AssetPrefetch(const AssetPrefetch&) = delete;
  AssetPrefetch& operator=(const AssetPrefetch&) = delete;

  // What `table.serve(request_path)` gives, if this path is one served ahead and not taken yet
  // (waiting for it when it is still being decoded); nullopt otherwise: serve it as usual.
  std::optional<ServedAsset> take(std::string_view request_path);

 private:
  void run(const AssetTable& table, const std::string& entry_path);

  std::mutex mu_;
  std::condition_variable cv_;
  bool planned_ = false;           // the paths to serve ahead are known
  std::set<std::string> pending_;  // planned and not decoded yet
  std::map<std::string, std::optional<ServedAsset>, std::less<>> ready_;
  std::thread thread_;
};

}  // namespace nv
