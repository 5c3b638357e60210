/*
 * Puts a message box on the main loop and tells the waiting worker whether the user pressed OK.
 * show allocates a Pending, posts open_dialog and blocks; the response handler sets the answer and
 * frees the Pending. It must be called off the main thread, which has to stay free to run the
 * dialog.
 */
#include "platform/linux/gui/gtk_message_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <memory>

namespace nv::platform::linux_impl {

namespace {

struct Pending {
  MessageDialog dialog;
  std::promise<bool> answer;
};

// Null without a GTK application or an active window; the dialog then opens without a parent.
GtkWindow* active_window() {
  GApplication* app = g_application_get_default();
  if (app && GTK_IS_APPLICATION(app)) return gtk_application_get_active_window(GTK_APPLICATION(app));
  return nullptr;
}

void open_dialog(Pending* pending) {
  const auto& d = pending->dialog;
  // Texts go through "%s" so that a percent sign in them is not read as a format.
  GtkWidget* w =
      gtk_message_dialog_new(active_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                             d.kind == MessageKind::Error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                             "%s", d.title.c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(w), "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(w), d.title.c_str());
  if (d.cancel_label) gtk_dialog_add_button(GTK_DIALOG(w), d.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(w), d.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
  g_signal_connect(w, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer p) {
                     auto* pending = static_cast<Pending*>(p);
                     // Closing the dialog counts as false, even when OK is its only button.
                     pending->answer.set_value(response == GTK_RESPONSE_OK);
                     delete pending;
                     gtk_widget_destroy(GTK_WIDGET(dialog));
                   }),
                   pending);
  gtk_window_present(GTK_WINDOW(w));
}

}  // namespace

bool GtkMessageDialogs::show(const MessageDialog& dialog) {
  auto* pending = new Pending{dialog, {}};
  // Taken before posting: once posted, the handler may free pending at any moment. The future's
  // shared state outlives it.
  auto answer = pending->answer.get_future();
  queue_.post([pending] { open_dialog(pending); });
  return answer.get();
}

}  // namespace nv::platform::linux_impl
