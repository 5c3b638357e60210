#pragma once
#include <chrono>
#include <string>

#include "platform/opener.hpp"

namespace nv::platform::linux_impl {

// Opens with the desktop's default handler (xdg-open); reveals through the file manager's
// ShowItems call on the session bus, else opens the file's folder and waits briefly to learn
// whether the handler took it.
class XdgOpener : public Opener {
 public:
  static constexpr std::chrono::milliseconds kGrace{2000};
  // An empty bus address means the user's session bus.
  explicit XdgOpener(std::string open_program = "xdg-open", std::string bus_address = "",
                     std::chrono::milliseconds grace = kGrace)
      : open_program_(std::move(open_program)), bus_address_(std::move(bus_address)), grace_(grace) {}
  Result<void> open(const std::string& path_or_url) override;
  Result<Revealed> reveal(const std::string& path) override;

 private:
  std::string open_program_;
  std::string bus_address_;
  std::chrono::milliseconds grace_;
};

}  // namespace nv::platform::linux_impl
