#pragma once
// Menus shown as the menu bars of windows: a window's own menu, or the app menu on every window
// without one of its own. A bar lives in the table of the page that set it and goes with it.
#include <glib.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "webshell/app.h"
#include "webshell/native_window.h"
#include "webshell/services/menu_model.h"
#include "webshell/services/menu_widgets.h"

namespace webshell::services {

class MenuBar;

class MenuBars {
 public:
  explicit MenuBars(ItemListener& listener);
  ~MenuBars();
  MenuBars(const MenuBars&) = delete;
  MenuBars& operator=(const MenuBars&) = delete;

  // Shows the menu on the window for the page `page_id`. Answers the ItemRef of the menu it
  // replaced when that is the page's own, else null.
  Json set_window_menu(App& app, std::uint64_t page_id, const std::shared_ptr<MenuNode>& menu,
                       Window* window);
  // The same for every open window without a menu of its own.
  Json set_app_menu(App& app, std::uint64_t page_id, const std::shared_ptr<MenuNode>& menu);

  // Menu bars show the tree as it is now: rebuilt once the current call is over.
  void refresh();

 private:
  static gboolean rebuild_on_idle(gpointer self);
  std::shared_ptr<MenuBar> bar_of(Window* window);
  void attach(App& app, std::uint64_t page_id, const std::shared_ptr<MenuNode>& menu,
              Window* window, bool app_menu);
  void rebuild();

  ItemListener& listener_;
  std::vector<std::weak_ptr<MenuBar>> bars_;
  std::weak_ptr<MenuNode> app_menu_;
  bool refresh_pending_ = false;
};

}  // namespace webshell::services
