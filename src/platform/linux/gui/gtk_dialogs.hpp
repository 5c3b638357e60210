#pragma once
#include <gtk/gtk.h>

#include <functional>

#include "platform/dialogs.hpp"

namespace nv::platform::linux_impl {

// GTK's native file choosers (the desktop portal's when there is one), over the main window.
class GtkDialogs : public Dialogs {
 public:
  explicit GtkDialogs(std::function<GtkWindow*()> parent) : parent_(std::move(parent)) {}
  void open(const OpenDialogOptions& options,
            std::function<void(std::optional<std::vector<std::string>>)> done) override;
  void save(const SaveDialogOptions& options, std::function<void(std::optional<std::string>)> done) override;

 private:
  std::function<GtkWindow*()> parent_;
};

}  // namespace nv::platform::linux_impl
