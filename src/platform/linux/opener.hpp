#pragma once
#include "platform/opener.hpp"

namespace nv::platform::linux_impl {

// xdg-open for opening; the file manager's ShowItems call for revealing, else its folder.
class XdgOpener : public Opener {
 public:
  Result<void> open(const std::string& path_or_url) override;
  Result<void> reveal(const std::string& path) override;
};

}  // namespace nv::platform::linux_impl
