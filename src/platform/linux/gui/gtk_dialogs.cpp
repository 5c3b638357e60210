/*
 * Shows GTK file choosers on the main loop and hands the chosen paths back to a waiting worker
 * thread. open and save each post a function that builds the chooser, then block on a future;
 * run_chooser shows it and returns at once, and the response signal later fulfils the promise.
 * Call them off the main thread: waiting there would stop the loop that has to deliver the answer.
 */
#include "platform/linux/gui/gtk_dialogs.hpp"

#include <filesystem>
#include <future>
#include <memory>

#include "base/glib_ref.hpp"

namespace nv::platform::linux_impl {

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) {
      // Extensions come without a dot: "png" gives "*.png". A lone "*" stays as it is, since "*.*"
      // would miss names without a dot, such as README.
      std::string pattern = ext == "*" ? "*" : "*." + ext;
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// The chooser lives until its answer.
struct Pending {
  // No window owns a native chooser, so this reference has to keep it alive while it is on screen.
  GObjectRef<GtkFileChooserNative> native;
  std::function<void(GtkFileChooser*, bool accepted)> finish;
};

// Runs the chooser without blocking the main loop; `finish` runs once with the user's answer.
void run_chooser(GtkFileChooserNative* native, std::function<void(GtkFileChooser*, bool)> finish) {
  // Signal data is a plain pointer, so ownership passes through it: the handler takes the object
  // back into a unique_ptr, which frees it after finish has read the chooser.
  auto* pending = new Pending{GObjectRef<GtkFileChooserNative>(native), std::move(finish)};
  g_signal_connect(native, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     std::unique_ptr<Pending> p(static_cast<Pending*>(data));
                     // Any response but accept, closing the window included, counts as a cancel.
                     p->finish(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
                   }),
                   pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(native), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(native));
}

}  // namespace

// Gives nullopt on a cancel and also when an accepted choice yields no local path, so a returned
// list has at least one entry.
std::optional<std::vector<std::string>> GtkDialogs::open(const OpenDialogOptions& options) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto answer = std::make_shared<std::promise<std::optional<std::vector<std::string>>>>();
  auto chosen = answer->get_future();
  queue_.post([this, options, answer] {
    auto action = options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = options.title ? options.title->c_str() : (options.directory ? "Choose a folder" : "Open");
    GtkFileChooserNative* native =
        gtk_file_chooser_native_new(title, parent_ ? parent_() : nullptr, action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    // Receives the error of the folder check below, which then reads as "not a folder" instead of
    // throwing inside a main loop callback. A default path that is a folder is opened; any other
    // is taken as a file to preselect in its own folder.
    std::error_code ec;
    if (!options.default_path)
      // Without a folder GTK starts in "Recent": empty for a folder, and its location key sends
      // the first key press to an entry not yet drawn (a critical warning each time).
      gtk_file_chooser_set_current_folder(chooser, g_get_home_dir());
    else if (std::filesystem::is_directory(*options.default_path, ec))
      gtk_file_chooser_set_current_folder(chooser, options.default_path->c_str());
    else gtk_file_chooser_set_filename(chooser, options.default_path->c_str());
    add_filters(chooser, options.filters);
    run_chooser(native, [answer](GtkFileChooser* c, bool accepted) {
      if (!accepted) return answer->set_value(std::nullopt);
      std::vector<std::string> paths;
      // GTK hands over the list and each string in it separately, hence one owner for the cells
      // and take_gchars for every element.
      GSListRef files(gtk_file_chooser_get_filenames(c));
      for (GSList* it = files.get(); it; it = it->next) paths.push_back(take_gchars(static_cast<gchar*>(it->data)));
      answer->set_value(paths.empty() ? std::nullopt : std::optional(std::move(paths)));
    });
  });
  // Blocks for as long as the user leaves the chooser open.
  return chosen.get();
}

std::optional<std::string> GtkDialogs::save(const SaveDialogOptions& options) {
  auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
  auto chosen = answer->get_future();
  queue_.post([this, options, answer] {
    const char* title = options.title ? options.title->c_str() : "Save";
    GtkFileChooserNative* native = gtk_file_chooser_native_new(title, parent_ ? parent_() : nullptr,
                                                               GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(native);
    // GTK asks before an existing file is chosen, so that question is settled before the path is
    // returned.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (options.default_path) {
      // Split in two because the file need not exist yet: "/home/u/Docs/a.pdf" starts in
      // /home/u/Docs with "a.pdf" typed in. If the folder is missing, the name is still suggested.
      std::filesystem::path p(*options.default_path);
      std::error_code ec;
      if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path(), ec))
        gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      if (p.has_filename()) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
    add_filters(chooser, options.filters);
    run_chooser(native, [answer](GtkFileChooser* c, bool accepted) {
      if (!accepted) return answer->set_value(std::nullopt);
      std::string path = take_gchars(gtk_file_chooser_get_filename(c));
      // An empty path is answered like a cancel, so a returned value always holds text.
      answer->set_value(path.empty() ? std::nullopt : std::optional(std::move(path)));
    });
  });
  return chosen.get();
}

}  // namespace nv::platform::linux_impl
