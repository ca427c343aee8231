/*
 * Carries out the shell's own predefined menu items in the window whose menu was used.
 * run_predefined looks that window up by label on every call. Editing items go to the window's web
 * view as WebKit editing commands, window items go to its GtkWindow, and Quit, HideOthers and
 * ShowAll go through the App. Close is posted to run later, so the window is not destroyed while
 * its menu is still emitting the item's signal.
 */
#include "webshell/services/menu_predefined_actions.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "webshell/native_window.h"

namespace webshell::services {

namespace {

// Editing commands act on whatever the web view has selected or focused; with no window the call
// does nothing.
void edit(Window* w, const char* command) {
  if (w) webkit_web_view_execute_editing_command(web_view_of(w), command);
}

// Reads the window's current state each time, so one item both maximizes and restores.
void toggle_maximized(GtkWindow* gw) {
  if (gw == nullptr) return;
  if (gtk_window_is_maximized(gw))
    gtk_window_unmaximize(gw);
  else
    gtk_window_maximize(gw);
}

void toggle_fullscreen(GtkWindow* gw) {
  if (gw == nullptr) return;
  // GTK 3 has no gtk_window_is_fullscreen: the GDK window's state says it.
  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(gw));
  // The GDK window is null until the widget is realized; that case counts as not fullscreen, so
  // the call goes fullscreen.
  bool full = g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN);
  if (full)
    gtk_window_unfullscreen(gw);
  else
    gtk_window_fullscreen(gw);
}

// Builds a fresh non-modal dialog on each use from the app's config and package data; empty
// description or authors are left out rather than shown blank.
void show_about(const Context& ctx, GtkWindow* parent) {
  GtkWidget* about = gtk_about_dialog_new();
  GtkAboutDialog* a = GTK_ABOUT_DIALOG(about);
  gtk_about_dialog_set_program_name(a, ctx.config.product_name.c_str());
  gtk_about_dialog_set_version(a, ctx.config.version.c_str());
  if (!ctx.package.description.empty())
    gtk_about_dialog_set_comments(a, ctx.package.description.c_str());
  if (!ctx.package.authors.empty()) {
    // GTK wants a null-terminated array; the whole authors string becomes a single entry.
    const gchar* authors[] = {ctx.package.authors.c_str(), nullptr};
    gtk_about_dialog_set_authors(a, authors);
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(about), parent);
  // Any response, including closing the dialog, destroys it.
  g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(about);
}

}  // namespace

void run_predefined(App& app, Predefined item, const std::string& window_label) {
  Window* w = app.window(window_label);
  GtkWindow* gw = w ? gtk_window_of(w) : nullptr;
  switch (item) {
    // Neither has an action here: a separator is never activated, and Services is shown greyed
    // out.
    case Predefined::Separator:
    case Predefined::Services:
      return;
    case Predefined::Copy:
      return edit(w, WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::Cut:
      return edit(w, WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::Paste:
      return edit(w, WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::SelectAll:
      return edit(w, WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::Undo:
      return edit(w, WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::Redo:
      return edit(w, WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::Minimize:
      if (gw) gtk_window_iconify(gw);
      return;
    case Predefined::Maximize:
      return toggle_maximized(gw);
    case Predefined::Fullscreen:
      return toggle_fullscreen(gw);
    case Predefined::Hide:
      if (gw) gtk_widget_hide(GTK_WIDGET(gw));
      return;
    case Predefined::HideOthers:
      // The other windows are only hidden, not destroyed, so ShowAll can bring them back.
      for (Window* other : app.windows()) {
        if (other != w) gtk_widget_hide(GTK_WIDGET(gtk_window_of(other)));
      }
      return;
    case Predefined::ShowAll:
      for (Window* other : app.windows()) gtk_widget_show(GTK_WIDGET(gtk_window_of(other)));
      return;
    case Predefined::CloseWindow:
      // Not while the menu is still emitting its item's signal: the window holds the menu.
      app.post([&app, window_label] {
        if (Window* gone = app.window(window_label))
          gtk_widget_destroy(GTK_WIDGET(gtk_window_of(gone)));
      });
      return;
    case Predefined::Quit:
      app.exit(0);
      return;
    case Predefined::About:
      return show_about(app.context(), gw);
  }
}

}  // namespace webshell::services
