#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "platform/dialogs.hpp"
#include "platform/linux/gui/main_queue.hpp"

namespace nv::platform::linux_impl {

// GTK's native file choosers (the desktop portal's when there is one), over the main window,
// shown through the main queue while the calling worker waits.
class GtkDialogs : public Dialogs {
 public:
  GtkDialogs(MainQueue& queue, std::function<GtkWindow*()> parent) : queue_(queue), parent_(std::move(parent)) {}
  std::optional<std::vector<std::string>> open(const OpenDialogOptions& options) override;
  std::optional<std::string> save(const SaveDialogOptions& options) override;

 private:
  MainQueue& queue_;
  std::function<GtkWindow*()> parent_;
};

}  // namespace nv::platform::linux_impl
