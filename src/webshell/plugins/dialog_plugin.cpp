/*
 * Serves the dialog module's calls. message, ask and confirm show a message dialog, while open and
 * save show a GTK file chooser. Arguments are read and checked on the calling thread, and the
 * first bad one answers the call with a rejection. The GTK work is posted to the main thread with
 * copies of the values. The call is answered with a button result, the chosen paths, or null on
 * cancel.
 */
#include <gtk/gtk.h>

#include "webshell/app.h"
#include "webshell/arguments.h"
#include "webshell/dialogs.h"
#include "webshell/plugins/plugins.h"
#include "webshell/shell.h"

namespace webshell {

namespace {

// Reads the optional string arguments of a dialog call; the first bad one answers the call.
bool read_strings(Invoke& call,
                  std::initializer_list<std::pair<const char*, std::optional<std::string>*>> keys) {
  // Keys are read in list order, so when both title and kind are wrong the error names title.
  for (auto& [key, slot] : keys) {
    auto v = arg_opt_string(call, key);
    if (!v) {
      call.responder->reject(v.error());
      return false;
    }
    *slot = std::move(v).value();
  }
  return true;
}

void file_dialog(App& app, Invoke& call, bool save) {
  std::optional<std::string> title, default_path;
  if (!read_strings(call, {{"title", &title}, {"defaultPath", &default_path}})) return;
  bool multiple = false, directory = false;
  // A multiple or directory value that is not a boolean counts as false rather than as an error.
  if (const Json* m = arg_value(call, "multiple")) multiple = m->is_boolean() && m->get<bool>();
  if (const Json* d = arg_value(call, "directory")) directory = d->is_boolean() && d->get<bool>();
  Json filters = Json::array();
  // Filters that are not an array are ignored; the array is copied so the posted lambda owns it.
  if (const Json* f = arg_value(call, "filters"); f && f->is_array()) filters = *f;
  auto responder = call.responder;
  // Everything is captured by copy, so nothing from call is needed after this function returns
  // except the shared responder.
  app.post([=] {
    // Save takes precedence over directory, and directory over open.
    GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                              : GTK_FILE_CHOOSER_ACTION_OPEN;
    GtkWidget* dlg = gtk_file_chooser_dialog_new(
        title ? title->c_str() : (save ? "Save" : "Open"), nullptr, action, "_Cancel",
        GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dlg);
    // Multiple selection applies only to open. The response handler reads this flag back to choose
    // between a list and a single path.
    gtk_file_chooser_set_select_multiple(chooser, !save && multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (default_path) {
      // For save, a default path that is not an existing directory is taken as a file:
      // "/tmp/report.txt" sets that file and puts "report.txt" in the name field.
      if (save && !g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_filename(chooser, default_path->c_str());
        gchar* base = g_path_get_basename(default_path->c_str());
        gtk_file_chooser_set_current_name(chooser, base);
        g_free(base);
      } else {
        gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
      }
    }
    for (const auto& f : filters) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      // Each extension becomes a glob: ["png","jpg"] adds *.png and *.jpg, and entries that are
      // not strings are skipped.
      gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
      if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array()) {
        for (const auto& e : *ex) {
          if (e.is_string())
            gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
        }
      }
      gtk_file_chooser_add_filter(chooser, filter);
    }
    // The responder is held on the heap by the signal connection, whose destroy callback frees it
    // when the handler is disconnected.
    auto* holder = new ResponderPtr(responder);
    g_signal_connect_data(
        dlg, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
          auto& r = *static_cast<ResponderPtr*>(data);
          GtkFileChooser* c = GTK_FILE_CHOOSER(d);
          // Null stays the answer for cancel, for a closed dialog and for an accept with no file
          // chosen.
          Json out = nullptr;
          if (response == GTK_RESPONSE_ACCEPT) {
            if (gtk_file_chooser_get_select_multiple(c)) {
              out = Json::array();
              GSList* names = gtk_file_chooser_get_filenames(c);
              for (GSList* n = names; n; n = n->next) {
                out.push_back(static_cast<char*>(n->data));
                g_free(n->data);
              }
              g_slist_free(names);
            } else if (gchar* name = gtk_file_chooser_get_filename(c)) {
              out = std::string(name);
              g_free(name);
            }
          }
          // The answer goes out before the dialog is destroyed; destroying it drops the connection
          // and frees the holder.
          r->resolve(out);
          gtk_widget_destroy(GTK_WIDGET(d));
        }),
        holder, [](gpointer data, GClosure*) { delete static_cast<ResponderPtr*>(data); },
        static_cast<GConnectFlags>(0));
    gtk_widget_show_all(dlg);
  });
}

class DialogPlugin : public Plugin {
 public:
  std::string name() const override { return "dialog"; }
  std::vector<std::string> page_scripts(const App&) const override {
    return {std::string(embedded_script("dialog_init.js"))};
  }
  bool invoke(App& app, const std::string& command, Invoke& call) override {
    if (command == "message" || command == "ask" || command == "confirm") {
      auto message = arg_string(call, "message");
      if (!message) {
        call.responder->reject(message.error());
        return true;
      }
      std::optional<std::string> title, kind, first, second;
      // ask and confirm have two buttons and answer a boolean; message has one button and answers
      // its label.
      bool two = command != "message";
      const char* first_key = command == "ask"       ? "yesButtonLabel"
                              : command == "confirm" ? "okButtonLabel"
                                                     : "okLabel";
      const char* second_key = command == "ask" ? "noButtonLabel" : "cancelButtonLabel";
      if (!read_strings(
              call,
              {{"title", &title}, {"kind", &kind}, {first_key, &first}, {second_key, &second}})) {
        return true;
      }
      MessageDialog d;
      d.title = title.value_or("");
      d.message = message.value();
      if (kind) {
        auto k = parse_dialog_kind(*kind);
        if (!k) {
          call.responder->reject("unknown dialog kind `" + *kind +
                                 "`: expected info, warning or error");
          return true;
        }
        d.kind = *k;
      }
      if (two) {
        d.buttons = {first.value_or(command == "ask" ? "Yes" : "OK"),
                     second.value_or(command == "ask" ? "No" : "Cancel")};
      } else {
        d.buttons = {first.value_or("OK")};
      }
      auto responder = call.responder;
      std::vector<std::string> labels = d.buttons;
      bool shown = show_message_dialog(
          app, std::move(d), [responder, two, labels](std::optional<int> answer) {
            // Index 0 is the first button, so ask answers true only for Yes, and a dismissed
            // dialog, which gives no index, answers false.
            if (two)
              responder->resolve(answer.has_value() && *answer == 0);
            else
              responder->resolve(answer ? Json(labels[*answer]) : Json(nullptr));
          });
      if (!shown) call.responder->reject("the event loop has ended");
      return true;
    }
    if (command == "open" || command == "save") {
      file_dialog(app, call, command == "save");
      return true;
    }
    // Returning false tells the caller that the module has no such command.
    return false;
  }
};

}  // namespace

std::unique_ptr<Plugin> make_dialog_plugin() { return std::make_unique<DialogPlugin>(); }

}  // namespace webshell
