/*
 * Turns a MenuNode tree into GTK widgets: build_menu and build_menu_bar walk a container's
 * children, and build_item makes one widget per node, recursing into containers. Each leaf's
 * "activate" handler carries an ItemHook holding the node, the window label and the listener, so
 * an activation reaches the listener long after the build, with a Check item's state copied into
 * the node first. Popups are built without an accelerator group, attached to their window, and
 * destroyed on an idle turn after they close.
 */
#include "webshell/services/menu_widgets.h"

#include <memory>

#include "webshell/services/service_util.h"

namespace webshell::services {

namespace {

// Icons of any other size are scaled to this; a 32×32 image, for example, is scaled down to 16×16.
constexpr int kIconSize = 16;

// What an item's "activate" handler needs; freed with the handler.
struct ItemHook {
  ItemListener* listener;
  // Shared ownership keeps the node alive for as long as its widget exists, even after the page
  // removes it from the tree.
  std::shared_ptr<MenuNode> node;
  std::string window_label;
};

void on_item_activate(GtkWidget* widget, gpointer data) {
  auto* hook = static_cast<ItemHook*>(data);
  guarded("a menu item", [&] {
    MenuNode& node = *hook->node;
    // The widget's state is copied into the node before the listener hears of it, as ItemListener
    // expects.
    if (node.kind == ItemKind::Check)
      node.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE;
    hook->listener->item_activated(node, hook->window_label);
  });
}

// Destroy-notify for the connection: the hook is freed when the handler is disconnected or the
// widget destroyed.
void free_item_hook(gpointer data, GClosure*) { delete static_cast<ItemHook*>(data); }

void free_pixels(guchar*, gpointer copy) { delete static_cast<std::string*>(copy); }

GdkPixbuf* icon_pixbuf(const ImageData& image) {
  // The pixbuf does not copy the pixels it is made from: it owns a copy of its own.
  auto* copy = new std::string(image.rgba);
  // Packed RGBA, 8 bits per channel with alpha, rowstride width×4; a 16×16 icon needs a 64-byte
  // stride and 1024 bytes in rgba.
  GdkPixbuf* full = gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(copy->data()), GDK_COLORSPACE_RGB, TRUE, 8,
      static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4), free_pixels, copy);
  if (image.width == kIconSize && image.height == kIconSize) return full;
  // The scaled pixbuf has pixels of its own, so dropping `full` frees the copy through
  // free_pixels.
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

// With an icon, image and label share a horizontal box 6 pixels apart, and only the label
// stretches.
void add_label(GtkWidget* item, GtkWidget* label, const MenuNode& node) {
  if (!node.icon) {
    gtk_container_add(GTK_CONTAINER(item), label);
    return;
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GdkPixbuf* pixbuf = icon_pixbuf(*node.icon);
  GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
  // The GtkImage holds its own reference, so the local one is dropped.
  g_object_unref(pixbuf);
  gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(item), box);
}

void add_accelerator(GtkWidget* item, GtkWidget* label, const std::string& accelerator,
                     GtkAccelGroup* accel) {
  auto text = gtk_accelerator(accelerator);
  guint key = 0;
  GdkModifierType mods = static_cast<GdkModifierType>(0);
  if (text) gtk_accelerator_parse(text.value().c_str(), &key, &mods);
  // An accelerator that fails to convert or parse leaves key at 0, and the item simply has no
  // shortcut.
  if (key == 0) return;
  // A shortcut works only through a group on the window; a popup has none, so there the label
  // only shows it.
  if (accel)
    gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
  else
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
}

GtkWidget* build_item(const std::shared_ptr<MenuNode>& node, const std::string& window_label,
                      GtkAccelGroup* accel, ItemListener& listener) {
  // A separator gets no label, no state and no activate handler.
  if (node->kind == ItemKind::Predefined && node->predefined == Predefined::Separator) {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = node->kind == ItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  // An accel label, tied to the item below, so the item's shortcut is drawn beside its text.
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_mnemonic(node->text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  add_label(item, label, *node);
  if (node->kind == ItemKind::Check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  // Services is macOS's own menu: shown greyed out.
  bool enabled =
      node->kind == ItemKind::Predefined ? node->predefined != Predefined::Services : node->enabled;
  gtk_widget_set_sensitive(item, enabled);
  if (node->accelerator) add_accelerator(item, label, *node->accelerator, accel);
  // Containers get their submenu built recursively with the same window and group, and no activate
  // handler of their own.
  if (node->is_container()) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item),
                              build_menu(*node, window_label, accel, listener));
    return item;
  }
  g_signal_connect_data(item, "activate", G_CALLBACK(on_item_activate),
                        new ItemHook{&listener, node, window_label}, free_item_hook,
                        static_cast<GConnectFlags>(0));
  return item;
}

// Runs once: destroys the popup, then drops the reference taken when the idle was queued.
gboolean destroy_popup(gpointer menu) {
  gtk_widget_destroy(GTK_WIDGET(menu));
  g_object_unref(menu);
  return G_SOURCE_REMOVE;
}

// GTK activates the chosen item only after the menu has closed: destroying the menu here would
// take the item with it, so it goes on the next turn of the loop.
void on_popup_deactivate(GtkWidget* menu, gpointer) {
  g_idle_add(destroy_popup, g_object_ref(menu));
}

}  // namespace

GtkWidget* build_menu(const MenuNode& container, const std::string& window_label,
                      GtkAccelGroup* accel, ItemListener& listener) {
  GtkWidget* menu = gtk_menu_new();
  // The group goes on every menu level, so shortcuts inside submenus also work in the window.
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (const auto& child : container.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child, window_label, accel, listener));
  }
  return menu;
}

GtkWidget* build_menu_bar(const MenuNode& root, const std::string& window_label,
                          GtkAccelGroup* accel, ItemListener& listener) {
  // The root Menu itself is not drawn: its children become the bar's top-level entries.
  GtkWidget* shell = gtk_menu_bar_new();
  for (const auto& child : root.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(child, window_label, accel, listener));
  }
  return shell;
}

bool popup_menu(Window& window, const MenuNode& container, const std::optional<PositionArg>& at,
                ItemListener& listener) {
  GtkWidget* top = GTK_WIDGET(gtk_window_of(&window));
  GdkWindow* gdk = gtk_widget_get_window(top);
  // Nothing is built for a window that is not realized or not mapped.
  if (gdk == nullptr || !gtk_widget_get_mapped(top)) return false;

  GdkRectangle rect{0, 0, 1, 1};
  if (at) {
    // Physical coordinates are divided by the scale factor: (300, 150) on a scale-2 display
    // becomes (150, 75); logical ones are used as given.
    double scale = at->physical ? gtk_widget_get_scale_factor(top) : 1.0;
    rect.x = static_cast<int>(at->x / scale);
    rect.y = static_cast<int>(at->y / scale);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // With no pointer device the rectangle stays at the window's top-left corner.
    if (pointer) gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
  }
  // No accelerator group, so shortcuts are only shown in the popup, not made active.
  GtkWidget* menu = build_menu(container, window.label(), nullptr, listener);
  gtk_menu_attach_to_widget(GTK_MENU(menu), top, nullptr);
  g_signal_connect(menu, "deactivate", G_CALLBACK(on_popup_deactivate), nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return true;
}

}  // namespace webshell::services
