#pragma once
// The GTK widgets of menus, built afresh from the item tree whenever a menu is shown: popups and
// the menu bars of windows.
#include <gtk/gtk.h>

#include <optional>
#include <string>

#include "webshell/native_window.h"
#include "webshell/services/menu_model.h"
#include "webshell/services/service_args.h"

namespace webshell::services {

// Hears the activations of the items of the widgets built here.
class ItemListener {
 public:
  virtual ~ItemListener() = default;
  // The item of a menu in the window `window_label`; a Check item's state already follows its
  // widget.
  virtual void item_activated(MenuNode& node, const std::string& window_label) = 0;
};

// The container's items as a GtkMenu. With an accelerator group the items' shortcuts work in its
// window (menu bars); without one they are only shown (popups).
GtkWidget* build_menu(const MenuNode& container, const std::string& window_label,
                      GtkAccelGroup* accel, ItemListener& listener);
// The Menu's items as a GtkMenuBar whose shortcuts work through `accel`.
GtkWidget* build_menu_bar(const MenuNode& root, const std::string& window_label,
                          GtkAccelGroup* accel, ItemListener& listener);

// Pops the container up as a menu of the window, at `at` or else at the pointer. False when the
// window is not on screen.
bool popup_menu(Window& window, const MenuNode& container, const std::optional<PositionArg>& at,
                ItemListener& listener);

}  // namespace webshell::services
