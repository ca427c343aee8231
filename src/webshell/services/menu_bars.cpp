#include "webshell/services/menu_bars.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>

#include "webshell/services/service_util.h"

namespace webshell::services {

namespace {

constexpr const char* kMenuBoxKey = "webshell-menu-box";

// The window's content as a box of the menu bar and the web view; the view is moved into one the
// first time the window gets a menu bar.
GtkBox* menu_box(GtkWindow* window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
  if (child && g_object_get_data(G_OBJECT(child), kMenuBoxKey)) return GTK_BOX(child);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data(G_OBJECT(box), kMenuBoxKey, GINT_TO_POINTER(1));
  if (child) {
    // Held across the move: taking it out of the window drops the window's reference.
    g_object_ref(child);
    gtk_container_remove(GTK_CONTAINER(window), child);
    gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
    g_object_unref(child);
  }
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  return GTK_BOX(box);
}

// A window being destroyed takes its bar and accelerator group down itself: leave it alone then.
void remove_from(GtkWindow* window, GtkWidget* bar, GtkAccelGroup* accel) {
  bool closing = window == nullptr || gtk_widget_in_destruction(GTK_WIDGET(window));
  if (window && !closing) gtk_window_remove_accel_group(window, accel);
  if (bar && !closing) gtk_widget_destroy(bar);
}

// A bar's widgets whose last holder let go off the main thread.
struct Released {
  GtkWindow* window;
  GtkWidget* bar;
  GtkAccelGroup* accel;
};

gboolean remove_released(gpointer data) {
  auto* d = static_cast<Released*>(data);
  remove_from(d->window, d->bar, d->accel);
  if (d->window) g_object_unref(d->window);
  if (d->bar) g_object_unref(d->bar);
  g_object_unref(d->accel);
  delete d;
  return G_SOURCE_REMOVE;
}

}  // namespace

// One menu shown as the bar of one window, held in the table of the page that set it. The window
// and the bar widget are watched through weak pointers: GTK may destroy either before the page
// lets go.
class MenuBar : public Resource {
 public:
  MenuBar(std::shared_ptr<MenuNode> root, Window* w, bool app_menu)
      : root_(std::move(root)),
        label_(w->label()),
        window_(gtk_window_of(w)),
        app_menu_(app_menu),
        owner_(std::this_thread::get_id()) {
    g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    accel_ = gtk_accel_group_new();
    gtk_window_add_accel_group(window_, accel_);
  }
  ~MenuBar() override {
    if (std::this_thread::get_id() == owner_) {
      detach();
      return;
    }
    // GTK work is the main thread's.
    auto* released = new Released{window_ ? GTK_WINDOW(g_object_ref(window_)) : nullptr,
                                  bar_ ? GTK_WIDGET(g_object_ref(bar_)) : nullptr, accel_};
    forget();
    g_idle_add(remove_released, released);
  }

  const std::shared_ptr<MenuNode>& root() const { return root_; }
  const std::string& label() const { return label_; }
  bool app_menu() const { return app_menu_; }
  // Still on its window, and that window is still the one with this label.
  bool shown_on(Window* w) const {
    return window_ != nullptr && w != nullptr && gtk_window_of(w) == window_;
  }
  GtkAccelGroup* accel() const { return accel_; }
  std::uint64_t page_id = 0;
  std::uint32_t rid = 0;

  // Puts a freshly built bar above the web view in place of the old one.
  void show(GtkWidget* bar) {
    if (window_ == nullptr || gtk_widget_in_destruction(GTK_WIDGET(window_))) {
      gtk_widget_destroy(bar);
      return;
    }
    GtkBox* box = menu_box(window_);
    if (GtkWidget* old = bar_) {
      g_object_remove_weak_pointer(G_OBJECT(old), reinterpret_cast<gpointer*>(&bar_));
      gtk_widget_destroy(old);
    }
    bar_ = bar;
    g_object_add_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
    gtk_box_pack_start(box, bar_, FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar_, 0);
    gtk_widget_show_all(bar_);
  }

 private:
  void forget() {
    if (window_)
      g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
    if (bar_) g_object_remove_weak_pointer(G_OBJECT(bar_), reinterpret_cast<gpointer*>(&bar_));
    window_ = nullptr;
    bar_ = nullptr;
  }

  void detach() {
    GtkWindow* window = window_;
    GtkWidget* bar = bar_;
    forget();
    remove_from(window, bar, accel_);
    g_object_unref(accel_);
  }

  std::shared_ptr<MenuNode> root_;
  std::string label_;
  GtkWindow* window_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkAccelGroup* accel_ = nullptr;
  bool app_menu_;
  std::thread::id owner_;
};

MenuBars::MenuBars(ItemListener& listener) : listener_(listener) {}

MenuBars::~MenuBars() = default;

Json MenuBars::set_window_menu(App& app, std::uint64_t page_id,
                               const std::shared_ptr<MenuNode>& menu, Window* window) {
  Json replaced = nullptr;
  // Menus of other pages stay theirs: the caller gets no handle on them.
  if (auto old = bar_of(window); old && old->root()->page_id == page_id) {
    replaced = item_ref(*app.resources(page_id), old->root());
  }
  attach(app, page_id, menu, window, false);
  return replaced;
}

Json MenuBars::set_app_menu(App& app, std::uint64_t page_id,
                            const std::shared_ptr<MenuNode>& menu) {
  Json replaced = nullptr;
  if (auto old = app_menu_.lock(); old && old->page_id == page_id) {
    replaced = item_ref(*app.resources(page_id), old);
  }
  app_menu_ = menu;
  // Every open window shows it, apart from those with a menu of their own.
  for (Window* w : app.windows()) {
    auto current = bar_of(w);
    if (current && !current->app_menu()) continue;
    attach(app, page_id, menu, w, true);
  }
  return replaced;
}

void MenuBars::refresh() {
  if (refresh_pending_ || bars_.empty()) return;
  refresh_pending_ = true;
  g_idle_add(rebuild_on_idle, this);
}

gboolean MenuBars::rebuild_on_idle(gpointer self) {
  static_cast<MenuBars*>(self)->rebuild();
  return G_SOURCE_REMOVE;
}

void MenuBars::rebuild() {
  refresh_pending_ = false;
  guarded("refreshing the menu bars", [&] {
    for (const auto& weak : bars_) {
      if (auto bar = weak.lock())
        bar->show(build_menu_bar(*bar->root(), bar->label(), bar->accel(), listener_));
    }
  });
}

std::shared_ptr<MenuBar> MenuBars::bar_of(Window* window) {
  std::shared_ptr<MenuBar> found;
  bars_.erase(std::remove_if(bars_.begin(), bars_.end(),
                             [&](const std::weak_ptr<MenuBar>& weak) {
                               auto bar = weak.lock();
                               if (!bar) return true;
                               if (bar->shown_on(window)) found = bar;
                               return false;
                             }),
              bars_.end());
  return found;
}

void MenuBars::attach(App& app, std::uint64_t page_id, const std::shared_ptr<MenuNode>& menu,
                      Window* window, bool app_menu) {
  // The old bar's page holds it; closing it there takes it off the window.
  if (auto old = bar_of(window); old && page_alive(app, old->page_id))
    app.resources(old->page_id)->close(old->rid);
  auto bar = std::make_shared<MenuBar>(menu, window, app_menu);
  bar->page_id = page_id;
  bar->rid = app.resources(page_id)->add(bar);
  bar->show(build_menu_bar(*bar->root(), bar->label(), bar->accel(), listener_));
  bars_.push_back(bar);
}

}  // namespace webshell::services
