// The page's file choosers on GTK, driven as a user does: they open in a folder (never in GTK's
// "Recent", where the location key's first press reaches a widget not yet drawn and GTK logs a
// critical warning), and answer the folder or file chosen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "base/glib_ref.hpp"
#include "platform/gtk_test_display.hpp"
#include "platform/linux/gui/gtk_dialogs.hpp"
#include "support/test_context.hpp"

namespace nv::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_impl::GtkDialogs;
using platform::linux_impl::MainQueue;

// Answers null while no chooser is mapped, which lets the test poll it. A dialog that exists but
// is not yet on screen does not count.
GtkWidget* shown_chooser() {
  GtkWidget* found = nullptr;
  // GTK hands over the list but not the windows in it, so only the list is released here.
  GListRef windows(gtk_window_list_toplevels());
  for (GList* w = windows.get(); w; w = w->next)
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) found = GTK_WIDGET(w->data);
  return found;
}

// Walks the widget tree depth first and leaves `out` untouched when nothing matches, so the caller
// must set it to null beforehand. The underscore is the mnemonic mark, which is part of the label
// GTK returns.
void find_accept_button(GtkWidget* widget, gpointer out) {
  if (GTK_IS_BUTTON(widget) && g_strcmp0(gtk_button_get_label(GTK_BUTTON(widget)), "_Open") == 0)
    *static_cast<GtkWidget**>(out) = widget;
  // gtk_container_forall also visits a container's internal children, which gtk_container_foreach
  // would pass over.
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), find_accept_button, out);
}

std::string current_folder(GtkWidget* chooser) {
  return take_gchars(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser)));
}

struct ChooserCase {
  std::string label;
  bool directory;
  bool with_default;  // the page names the folder to start in
};

class Chooser : public testing::TestWithParam<ChooserCase> {};

TEST_P(Chooser, OpensInAFolderAndAnswersWhatTheUserChose) {
  auto& display = gtk_display();
  TempDir temp;
  fs::create_directory(temp.path() / "Watched");
  std::ofstream(temp.path() / "notes.txt") << "n";
  const fs::path chosen = temp.path() / (GetParam().directory ? "Watched" : "notes.txt");

  MainQueue queue;
  GtkWidget* parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_show(parent);
  GtkDialogs dialogs(queue, [parent] { return GTK_WINDOW(parent); });
  platform::OpenDialogOptions options;
  options.directory = GetParam().directory;
  options.title = "Choose folder to watch";
  if (GetParam().with_default) options.default_path = temp.path().string();
  // The call waits for the user's answer, so it runs on a thread of its own while this one keeps
  // the main loop turning and plays the user.
  auto answer = std::async(std::launch::async, [&] { return dialogs.open(options); });

  GtkWidget* chooser = nullptr;
  ASSERT_TRUE(pump_until([&] { return (chooser = shown_chooser()) != nullptr; })) << "the chooser shows";
  pump_main_loop(300ms);
  EXPECT_EQ(current_folder(chooser), GetParam().with_default ? temp.path().string() : std::string(g_get_home_dir()));

  // The location key, as a user types a path.
  int criticals = 0;
  // The lambda captures nothing, as a C callback requires, so the counter reaches it through the
  // user data pointer.
  guint handler = g_log_set_handler(
      "Gtk", G_LOG_LEVEL_CRITICAL,
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer n) { ++*static_cast<int*>(n); }, &criticals);
  std::string xid = display.run({"xdotool", "search", "--name", "Choose folder to watch"});
  // xdotool prints one window id per line and the first is used: "12\n34\n" gives "12". Without a
  // line break the whole text is taken.
  display.run({"xdotool", "windowfocus", "--sync", xid.substr(0, xid.find('\n'))});
  display.run({"xdotool", "key", "ctrl+l"});
  pump_main_loop(400ms);
  // The handler points at a local variable, so it must go before the test ends.
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(criticals, 0);

  ASSERT_TRUE(gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), chosen.c_str()));
  // The chooser loads its folder in the background, so a successful select call does not yet mean
  // the file is selected. Accepting earlier could answer without it.
  ASSERT_TRUE(pump_until([&] {
    return take_gchars(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) == chosen.string();
  })) << "the list shows the choice";
  GtkWidget* accept = nullptr;
  find_accept_button(chooser, &accept);
  ASSERT_NE(accept, nullptr);
  gtk_button_clicked(GTK_BUTTON(accept));
  // The main loop has to keep running for the click to become an answer. Calling get() straight
  // away would block the thread that the dialog needs.
  ASSERT_TRUE(pump_until([&] { return answer.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(answer.get(), std::optional(std::vector<std::string>{chosen.string()}));
  // Destroyed only after the answer is in, since the dialogs get this window as their parent.
  gtk_widget_destroy(parent);
}

INSTANTIATE_TEST_SUITE_P(Table, Chooser,
                         testing::Values(ChooserCase{"a folder to watch", true, false},
                                         ChooserCase{"files to upload", false, false},
                                         ChooserCase{"a folder the page names", true, true}),
                         NV_CASE_NAMES(label));

}  // namespace
}  // namespace nv::test
