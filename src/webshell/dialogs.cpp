/*
 * Shows GTK message dialogs without blocking. show_message_dialog runs present on the main thread,
 * posting it there when needed. present builds the dialog and keeps the callback and button count
 * in a heap Pending that the signal connection owns. The response handler turns the response into
 * a button index and runs the callback on a detached thread.
 */
#include "webshell/dialogs.h"

#include <gtk/gtk.h>

#include <thread>

namespace webshell {

// Any other text, including other casings, gives nothing.
std::optional<DialogKind> parse_dialog_kind(const std::string& text) {
  if (text == "info") return DialogKind::Info;
  if (text == "warning") return DialogKind::Warning;
  if (text == "error") return DialogKind::Error;
  return std::nullopt;
}

namespace {

struct Pending {
  std::function<void(std::optional<int>)> on_answer;
  int buttons = 0;
};

void present(MessageDialog d, std::function<void(std::optional<int>)> on_answer) {
  GtkMessageType type = d.kind == DialogKind::Error     ? GTK_MESSAGE_ERROR
                        : d.kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                        : GTK_MESSAGE_INFO;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                             GTK_BUTTONS_NONE, "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  // Adding "OK" to an empty list means response 0 exists for the default set below.
  if (d.buttons.empty()) d.buttons.push_back("OK");
  for (size_t i = 0; i < d.buttons.size(); ++i) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.buttons[i].c_str(), static_cast<int>(i));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // Freed by the destroy notify when the handler is disconnected, for example when the dialog is
  // destroyed.
  auto* pending = new Pending{std::move(on_answer), static_cast<int>(d.buttons.size())};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* dlg, int response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        std::optional<int> answer;
        // Buttons answer with their indices. GTK's negative responses, such as -4 for closing the
        // window, give nothing.
        if (response >= 0 && response < p->buttons) answer = response;
        // Clearing the callback means a second response finds none.
        auto cb = std::move(p->on_answer);
        p->on_answer = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dlg));
        // The answer is acted on away from the event loop.
        if (cb) std::thread([cb = std::move(cb), answer] { cb(answer); }).detach();
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

bool show_message_dialog(App& app, MessageDialog dialog,
                         std::function<void(std::optional<int>)> on_answer) {
  if (app.is_main_thread()) {
    present(std::move(dialog), std::move(on_answer));
    return true;
  }
  // Returns app.post's result, which is false once the event loop has ended.
  return app.post([dialog = std::move(dialog), on_answer = std::move(on_answer)]() mutable {
    present(std::move(dialog), std::move(on_answer));
  });
}

}  // namespace webshell
