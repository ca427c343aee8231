#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <thread>

#include "webshell/app.h"
#include "webshell/services/image.h"
#include "webshell/services/menu_model.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"
#include "webshell/window.h"

namespace webshell::services {

namespace {

constexpr const char* kMenuBoxKey = "webshell-menu-box";
constexpr int kIconSize = 16;

class MenuService;

// A menu shown as the menu bar of a window. It lives in the table of the page that set it, so the
// bar goes when that page goes.
class MenuBar : public Resource {
 public:
  MenuBar(std::shared_ptr<MenuNode> root, Window* w, bool app_menu)
      : root_(std::move(root)),
        label_(w->label()),
        window_(w->gtk_window()),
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
    // The last holder let go elsewhere: GTK work is the main thread's.
    auto* self = new Detached{window_ ? GTK_WINDOW(g_object_ref(window_)) : nullptr,
                              bar_ ? GTK_WIDGET(g_object_ref(bar_)) : nullptr, accel_};
    forget();
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Detached*>(data);
          remove_from(d->window, d->bar, d->accel);
          if (d->window) g_object_unref(d->window);
          if (d->bar) g_object_unref(d->bar);
          g_object_unref(d->accel);
          delete d;
          return G_SOURCE_REMOVE;
        },
        self);
  }

  const std::shared_ptr<MenuNode>& root() const { return root_; }
  const std::string& label() const { return label_; }
  bool app_menu() const { return app_menu_; }
  // Still on its window, and that window is still the one with this label.
  bool shown_on(Window* w) const {
    return window_ != nullptr && w != nullptr && w->gtk_window() == window_;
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
  struct Detached {
    GtkWindow* window;
    GtkWidget* bar;
    GtkAccelGroup* accel;
  };

  // The window's content as a box of the menu bar and the web view; the view is moved into one the
  // first time a window gets a menu bar.
  static GtkBox* menu_box(GtkWindow* window) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (child && g_object_get_data(G_OBJECT(child), kMenuBoxKey)) return GTK_BOX(child);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_set_data(G_OBJECT(box), kMenuBoxKey, GINT_TO_POINTER(1));
    if (child) {
      g_object_ref(child);
      gtk_container_remove(GTK_CONTAINER(window), child);
      gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
      g_object_unref(child);
    }
    gtk_container_add(GTK_CONTAINER(window), box);
    gtk_widget_show(box);
    return GTK_BOX(box);
  }

  static void remove_from(GtkWindow* window, GtkWidget* bar, GtkAccelGroup* accel) {
    bool closing = window == nullptr || gtk_widget_in_destruction(GTK_WIDGET(window));
    if (window && !closing) gtk_window_remove_accel_group(window, accel);
    if (bar && !closing) gtk_widget_destroy(bar);
  }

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

// What an item's signal handler needs; freed with the handler.
struct ItemHook {
  MenuService* service;
  std::shared_ptr<MenuNode> node;
  std::string window_label;
};

class MenuService : public Plugin {
 public:
  std::string name() const override { return "menu"; }
  common::Result<void> setup(App& app) override {
    app_ = &app;
    return {};
  }
  bool invoke(App& app, const std::string& command, Invoke& call) override;

  void activated(const ItemHook& hook, GtkWidget* item);

 private:
  using Node = std::shared_ptr<MenuNode>;

  common::Result<Node> node_arg(Invoke& call, const char* key);
  common::Result<std::vector<Node>> items_arg(Invoke& call, const char* key);
  common::Result<Node> make_node(App& app, Invoke& call, ItemKind kind, const Json& options);
  Node predefined(std::uint64_t page, Predefined item);
  Node submenu(std::uint64_t page, const std::string& text, std::vector<Node> items);
  std::string next_id() { return "webshell-menu-" + std::to_string(next_id_++); }

  GtkWidget* build_item(const Node& node, const std::string& window_label, GtkAccelGroup* accel);
  GtkWidget* build_menu(const MenuNode& container, const std::string& window_label,
                        GtkAccelGroup* accel);
  GtkWidget* build_bar(const MenuBar& bar);

  bool popup(App& app, Invoke& call, const Node& node);
  bool set_window_menu(App& app, Invoke& call, const Node& node);
  bool set_app_menu(App& app, Invoke& call, const Node& node);
  std::shared_ptr<MenuBar> bar_of(Window* w);
  void attach(App& app, Invoke& call, const Node& root, Window* w, bool app_menu);
  void remove_bar(App& app, const std::shared_ptr<MenuBar>& bar);
  void run_predefined(Predefined item, const std::string& window_label);
  // Menu bars show the tree as it is now: rebuilt once the current call is over.
  void refresh_bars();

  App* app_ = nullptr;
  std::uint64_t next_id_ = 1;
  std::vector<std::weak_ptr<MenuBar>> bars_;
  std::weak_ptr<MenuNode> app_menu_;
  bool refresh_pending_ = false;
};

common::Result<MenuService::Node> MenuService::node_arg(Invoke& call, const char* key) {
  auto rid = arg_u32(call, key);
  if (!rid) return common::make_error(rid.error());
  auto node = app_->resources(call.page_id)->get<MenuNode>(rid.value());
  if (!node)
    return common::make_error("resource " + std::to_string(rid.value()) + " is not a menu item");
  return node;
}

common::Result<std::vector<MenuService::Node>> MenuService::items_arg(Invoke& call,
                                                                      const char* key) {
  auto rids = arg_u32_list(call, key);
  if (!rids) return common::make_error(rids.error());
  auto table = app_->resources(call.page_id);
  std::vector<Node> out;
  for (std::uint32_t rid : rids.value()) {
    auto node = table->get<MenuNode>(rid);
    if (!node) return common::make_error("resource " + std::to_string(rid) + " is not a menu item");
    out.push_back(std::move(node));
  }
  return out;
}

common::Result<MenuService::Node> MenuService::make_node(App& app, Invoke& call, ItemKind kind,
                                                         const Json& options) {
  auto bad = [&](const std::string& why) {
    return common::make_error(invalid_args(call.cmd, "options", why));
  };
  auto text_field = [&](const char* key,
                        bool required) -> common::Result<std::optional<std::string>> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) {
      if (required) return bad(std::string("missing field `") + key + "`");
      return std::optional<std::string>();
    }
    if (!it->is_string())
      return bad(std::string("`") + key + "`: " + type_mismatch(*it, "a string"));
    return std::optional<std::string>(it->get<std::string>());
  };
  auto flag_field = [&](const char* key, bool fallback) -> common::Result<bool> {
    auto it = options.find(key);
    if (it == options.end() || it->is_null()) return fallback;
    if (!it->is_boolean())
      return bad(std::string("`") + key + "`: " + type_mismatch(*it, "a boolean"));
    return it->get<bool>();
  };

  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->page_id = call.page_id;
  auto id = text_field("id", false);
  if (!id) return common::make_error(id.error());
  node->id = id.value().value_or(next_id());

  if (kind == ItemKind::Predefined) {
    auto item = text_field("item", true);
    if (!item) return common::make_error(item.error());
    auto which = parse_predefined(*item.value());
    if (!which) return bad("unknown predefined item `" + *item.value() + "`");
    node->predefined = *which;
    auto text = text_field("text", false);
    if (!text) return common::make_error(text.error());
    node->text = text.value().value_or(predefined_text(*which, app.context().config.product_name));
    return node;
  }
  if (kind != ItemKind::Menu) {
    auto text = text_field("text", true);
    if (!text) return common::make_error(text.error());
    node->text = *text.value();
    auto enabled = flag_field("enabled", true);
    if (!enabled) return common::make_error(enabled.error());
    node->enabled = enabled.value();
  }
  if (node->has_accelerator()) {
    auto accel = text_field("accelerator", false);
    if (!accel) return common::make_error(accel.error());
    if (accel.value()) {
      auto parsed = gtk_accelerator(*accel.value());
      if (!parsed) return bad(parsed.error());
      node->accelerator = accel.value();
    }
  }
  if (kind == ItemKind::Check) {
    auto checked = flag_field("checked", false);
    if (!checked) return common::make_error(checked.error());
    node->checked = checked.value();
  }
  if (node->has_icon()) {
    auto it = options.find("icon");
    if (it != options.end() && !it->is_null()) {
      auto rid = to_u32(*it);
      if (!rid) return bad("`icon`: " + rid.error());
      auto image = app.resources(call.page_id)->get<ImageResource>(rid.value());
      if (!image)
        return bad("`icon`: resource " + std::to_string(rid.value()) + " is not an image");
      node->icon = image->data();
    }
  }
  if (node->is_container()) {
    auto it = options.find("items");
    if (it != options.end() && !it->is_null()) {
      if (!it->is_array()) return bad("`items`: " + type_mismatch(*it, "a sequence"));
      auto table = app.resources(call.page_id);
      std::vector<Node> items;
      for (const auto& r : *it) {
        auto rid = to_u32(r);
        if (!rid) return bad("`items`: " + rid.error());
        auto child = table->get<MenuNode>(rid.value());
        if (!child)
          return bad("`items`: resource " + std::to_string(rid.value()) + " is not a menu item");
        items.push_back(std::move(child));
      }
      auto placed = insert_items(*node, items, 0);
      if (!placed) return bad(placed.error());
    }
  }
  return node;
}

MenuService::Node MenuService::predefined(std::uint64_t page, Predefined item) {
  auto node = std::make_shared<MenuNode>();
  node->kind = ItemKind::Predefined;
  node->predefined = item;
  node->page_id = page;
  node->id = next_id();
  node->text = predefined_text(item, app_->context().config.product_name);
  return node;
}

MenuService::Node MenuService::submenu(std::uint64_t page, const std::string& text,
                                       std::vector<Node> items) {
  auto node = std::make_shared<MenuNode>();
  node->kind = ItemKind::Submenu;
  node->page_id = page;
  node->id = next_id();
  node->text = text;
  node->children = std::move(items);
  return node;
}

bool MenuService::invoke(App& app, const std::string& command, Invoke& call) {
  if (app_ == nullptr) app_ = &app;
  auto table = app.resources(call.page_id);

  if (command == "new") {
    auto kind_arg = arg_string(call, "kind");
    if (!kind_arg) return fail(call, kind_arg.error());
    auto kind = parse_item_kind(kind_arg.value());
    if (!kind) {
      return fail(call, invalid_args(call.cmd, "kind",
                                     "unknown variant `" + kind_arg.value() +
                                         "`, expected one of `Menu`, `Submenu`, `MenuItem`, "
                                         "`Check`, `Icon`, `Predefined`"));
    }
    auto options = arg_required(call, "options");
    if (!options) return fail(call, options.error());
    if (!options.value()->is_object()) {
      return fail(call,
                  invalid_args(call.cmd, "options", type_mismatch(*options.value(), "a map")));
    }
    auto handler = arg_opt_u32(call, "handler");
    if (!handler) return fail(call, handler.error());
    auto node = make_node(app, call, *kind, *options.value());
    if (!node) return fail(call, node.error());
    node.value()->handler = handler.value();
    node.value()->rid = table->add(node.value());
    return done(call, Json{{"rid", node.value()->rid}, {"id", node.value()->id}});
  }
  if (command == "create_default") {
    std::uint64_t page = call.page_id;
    using P = Predefined;
    auto sep = [&] { return predefined(page, P::Separator); };
    auto root = std::make_shared<MenuNode>();
    root->kind = ItemKind::Menu;
    root->page_id = page;
    root->id = next_id();
    root->children = {
        submenu(page, "&File",
                {predefined(page, P::CloseWindow), sep(), predefined(page, P::Quit)}),
        submenu(page, "&Edit",
                {predefined(page, P::Undo), predefined(page, P::Redo), sep(),
                 predefined(page, P::Cut), predefined(page, P::Copy), predefined(page, P::Paste),
                 sep(), predefined(page, P::SelectAll)}),
        submenu(page, "&View", {predefined(page, P::Fullscreen)}),
        submenu(page, "&Window",
                {predefined(page, P::Minimize), predefined(page, P::Maximize), sep(),
                 predefined(page, P::CloseWindow)}),
        submenu(page, "&Help", {predefined(page, P::About)}),
    };
    root->rid = table->add(root);
    return done(call, Json{{"rid", root->rid}, {"id", root->id}});
  }

  static const char* const kCalls[] = {"append",
                                       "prepend",
                                       "insert",
                                       "remove",
                                       "remove_at",
                                       "items",
                                       "get",
                                       "popup",
                                       "set_as_app_menu",
                                       "set_as_window_menu",
                                       "set_as_help_menu_for_nsapp",
                                       "set_as_windows_menu_for_nsapp",
                                       "text",
                                       "set_text",
                                       "is_enabled",
                                       "set_enabled",
                                       "set_accelerator",
                                       "is_checked",
                                       "set_checked",
                                       "set_icon"};
  if (std::find(std::begin(kCalls), std::end(kCalls), command) == std::end(kCalls)) return false;

  auto found = node_arg(call, "rid");
  if (!found) return fail(call, found.error());
  Node node = found.value();
  const std::string what = std::string("the ") + item_kind_name(node->kind) + " `" + node->id + "`";

  if (command == "append" || command == "prepend" || command == "insert") {
    auto items = items_arg(call, "items");
    if (!items) return fail(call, items.error());
    std::size_t at = command == "prepend" ? 0 : node->children.size();
    if (command == "insert") {
      auto position = arg_u32(call, "position");
      if (!position) return fail(call, position.error());
      at = position.value();
    }
    auto placed = insert_items(*node, items.value(), at);
    if (!placed) return fail(call, placed.error());
    refresh_bars();
    return done(call);
  }
  if (command == "remove" || command == "remove_at" || command == "items" || command == "get") {
    if (!node->is_container()) return fail(call, what + " holds no items");
    if (command == "items") {
      Json out = Json::array();
      for (const auto& child : node->children) out.push_back(item_ref(*table, child));
      return done(call, std::move(out));
    }
    if (command == "get") {
      auto id = arg_string(call, "id");
      if (!id) return fail(call, id.error());
      for (const auto& child : node->children) {
        if (child->id == id.value()) return done(call, item_ref(*table, child));
      }
      return done(call);
    }
    if (command == "remove") {
      auto item = node_arg(call, "item");
      if (!item) return fail(call, item.error());
      auto it = std::find(node->children.begin(), node->children.end(), item.value());
      if (it == node->children.end())
        return fail(call, "the item `" + item.value()->id + "` is not in " + what);
      node->children.erase(it);
      refresh_bars();
      return done(call);
    }
    auto position = arg_u32(call, "position");
    if (!position) return fail(call, position.error());
    if (position.value() >= node->children.size()) return done(call);
    Node gone = node->children[position.value()];
    node->children.erase(node->children.begin() + position.value());
    refresh_bars();
    return done(call, item_ref(*table, gone));
  }
  if (command == "popup") {
    if (!node->is_container()) return fail(call, what + " cannot be shown as a menu");
    return popup(app, call, node);
  }
  if (command == "set_as_window_menu" || command == "set_as_app_menu") {
    if (node->kind != ItemKind::Menu)
      return fail(call, what + " is not a menu: only a Menu can be a menu bar");
    return command == "set_as_app_menu" ? set_app_menu(app, call, node)
                                        : set_window_menu(app, call, node);
  }
  if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp") {
    if (node->kind != ItemKind::Submenu) return fail(call, what + " is not a submenu");
    return fail(call, "`" + command + "` is only available on macOS");
  }
  if (command == "text") {
    if (!node->has_text()) return fail(call, what + " has no text");
    return done(call, node->text);
  }
  if (command == "set_text") {
    if (!node->has_text()) return fail(call, what + " has no text");
    auto text = arg_string(call, "text");
    if (!text) return fail(call, text.error());
    node->text = text.value();
    refresh_bars();
    return done(call);
  }
  if (command == "is_enabled" || command == "set_enabled") {
    if (!node->has_enabled()) return fail(call, what + " cannot be enabled or disabled");
    if (command == "is_enabled") return done(call, node->enabled);
    auto enabled = arg_bool(call, "enabled");
    if (!enabled) return fail(call, enabled.error());
    node->enabled = enabled.value();
    refresh_bars();
    return done(call);
  }
  if (command == "set_accelerator") {
    if (!node->has_accelerator()) return fail(call, what + " takes no accelerator");
    auto accel = arg_opt_string(call, "accelerator");
    if (!accel) return fail(call, accel.error());
    if (accel.value()) {
      auto parsed = gtk_accelerator(*accel.value());
      if (!parsed) return fail(call, invalid_args(call.cmd, "accelerator", parsed.error()));
    }
    node->accelerator = accel.value();
    refresh_bars();
    return done(call);
  }
  if (command == "is_checked" || command == "set_checked") {
    if (node->kind != ItemKind::Check) return fail(call, what + " has no checked state");
    if (command == "is_checked") return done(call, node->checked);
    auto checked = arg_bool(call, "checked");
    if (!checked) return fail(call, checked.error());
    node->checked = checked.value();
    refresh_bars();
    return done(call);
  }
  if (command == "set_icon") {
    if (!node->has_icon()) return fail(call, what + " has no icon");
    auto icon = arg_opt_u32(call, "icon");
    if (!icon) return fail(call, icon.error());
    std::shared_ptr<const ImageData> data;
    if (icon.value()) {
      auto image = table->get<ImageResource>(*icon.value());
      if (!image)
        return fail(call, "resource " + std::to_string(*icon.value()) + " is not an image");
      data = image->data();
    }
    node->icon = std::move(data);
    refresh_bars();
    return done(call);
  }
  return false;
}

// ---- native menus ----

GdkPixbuf* icon_pixbuf(const ImageData& image) {
  auto* copy = new std::string(image.rgba);
  GdkPixbuf* full = gdk_pixbuf_new_from_data(
      reinterpret_cast<const guchar*>(copy->data()), GDK_COLORSPACE_RGB, TRUE, 8,
      static_cast<int>(image.width), static_cast<int>(image.height),
      static_cast<int>(image.width * 4),
      [](guchar*, gpointer data) { delete static_cast<std::string*>(data); }, copy);
  if (image.width == kIconSize && image.height == kIconSize) return full;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, kIconSize, kIconSize, GDK_INTERP_BILINEAR);
  g_object_unref(full);
  return scaled;
}

GtkWidget* MenuService::build_item(const Node& node, const std::string& window_label,
                                   GtkAccelGroup* accel) {
  if (node->kind == ItemKind::Predefined && node->predefined == Predefined::Separator) {
    return gtk_separator_menu_item_new();
  }
  GtkWidget* item = node->kind == ItemKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
  GtkWidget* label = gtk_accel_label_new("");
  gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_mnemonic(node->text).c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
  if (node->icon) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    GdkPixbuf* pixbuf = icon_pixbuf(*node->icon);
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(item), box);
  } else {
    gtk_container_add(GTK_CONTAINER(item), label);
  }
  if (node->kind == ItemKind::Check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node->checked);
  bool enabled =
      node->kind == ItemKind::Predefined ? node->predefined != Predefined::Services : node->enabled;
  gtk_widget_set_sensitive(item, enabled);
  if (node->accelerator) {
    auto text = gtk_accelerator(*node->accelerator);
    guint key = 0;
    GdkModifierType mods = static_cast<GdkModifierType>(0);
    if (text) gtk_accelerator_parse(text.value().c_str(), &key, &mods);
    if (key != 0) {
      // In a menu bar the shortcut works in the window; in a popup it is only shown.
      if (accel)
        gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
      else
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, mods);
    }
  }
  if (node->is_container()) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), build_menu(*node, window_label, accel));
    return item;
  }
  g_signal_connect_data(
      item, "activate", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
        auto* hook = static_cast<ItemHook*>(data);
        guarded("a menu item", [&] { hook->service->activated(*hook, widget); });
      }),
      new ItemHook{this, node, window_label},
      [](gpointer data, GClosure*) { delete static_cast<ItemHook*>(data); },
      static_cast<GConnectFlags>(0));
  return item;
}

GtkWidget* MenuService::build_menu(const MenuNode& container, const std::string& window_label,
                                   GtkAccelGroup* accel) {
  GtkWidget* menu = gtk_menu_new();
  if (accel) gtk_menu_set_accel_group(GTK_MENU(menu), accel);
  for (const auto& child : container.children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(child, window_label, accel));
  }
  return menu;
}

GtkWidget* MenuService::build_bar(const MenuBar& bar) {
  GtkWidget* shell = gtk_menu_bar_new();
  for (const auto& child : bar.root()->children) {
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), build_item(child, bar.label(), bar.accel()));
  }
  return shell;
}

void MenuService::activated(const ItemHook& hook, GtkWidget* item) {
  MenuNode& node = *hook.node;
  if (node.kind == ItemKind::Check) {
    node.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
    refresh_bars();
  }
  if (node.kind == ItemKind::Predefined) {
    run_predefined(node.predefined, hook.window_label);
    return;
  }
  if (node.handler && page_alive(*app_, node.page_id))
    app_->send_to_page(node.page_id, *node.handler, node.id);
}

void MenuService::run_predefined(Predefined item, const std::string& window_label) {
  Window* w = app_->window(window_label);
  auto edit = [&](const char* command) {
    if (w) webkit_web_view_execute_editing_command(w->web_view(), command);
  };
  GtkWindow* gw = w ? w->gtk_window() : nullptr;
  switch (item) {
    case Predefined::Separator:
    case Predefined::Services:
      return;
    case Predefined::Copy:
      return edit(WEBKIT_EDITING_COMMAND_COPY);
    case Predefined::Cut:
      return edit(WEBKIT_EDITING_COMMAND_CUT);
    case Predefined::Paste:
      return edit(WEBKIT_EDITING_COMMAND_PASTE);
    case Predefined::SelectAll:
      return edit(WEBKIT_EDITING_COMMAND_SELECT_ALL);
    case Predefined::Undo:
      return edit(WEBKIT_EDITING_COMMAND_UNDO);
    case Predefined::Redo:
      return edit(WEBKIT_EDITING_COMMAND_REDO);
    case Predefined::Minimize:
      if (gw) gtk_window_iconify(gw);
      return;
    case Predefined::Maximize:
      if (gw && gtk_window_is_maximized(gw))
        gtk_window_unmaximize(gw);
      else if (gw)
        gtk_window_maximize(gw);
      return;
    case Predefined::Fullscreen: {
      GdkWindow* g = gw ? gtk_widget_get_window(GTK_WIDGET(gw)) : nullptr;
      bool full = g && (gdk_window_get_state(g) & GDK_WINDOW_STATE_FULLSCREEN);
      if (gw && full)
        gtk_window_unfullscreen(gw);
      else if (gw)
        gtk_window_fullscreen(gw);
      return;
    }
    case Predefined::Hide:
      if (gw) gtk_widget_hide(GTK_WIDGET(gw));
      return;
    case Predefined::HideOthers:
      for (Window* other : app_->windows()) {
        if (other != w) gtk_widget_hide(GTK_WIDGET(other->gtk_window()));
      }
      return;
    case Predefined::ShowAll:
      for (Window* other : app_->windows()) gtk_widget_show(GTK_WIDGET(other->gtk_window()));
      return;
    case Predefined::CloseWindow:
      // After the menu has finished with its item.
      app_->post([app = app_, window_label] {
        if (Window* gone = app->window(window_label))
          gtk_widget_destroy(GTK_WIDGET(gone->gtk_window()));
      });
      return;
    case Predefined::Quit:
      app_->exit(0);
      return;
    case Predefined::About: {
      const auto& ctx = app_->context();
      GtkWidget* about = gtk_about_dialog_new();
      GtkAboutDialog* a = GTK_ABOUT_DIALOG(about);
      gtk_about_dialog_set_program_name(a, ctx.config.product_name.c_str());
      gtk_about_dialog_set_version(a, ctx.config.version.c_str());
      if (!ctx.package.description.empty())
        gtk_about_dialog_set_comments(a, ctx.package.description.c_str());
      if (!ctx.package.authors.empty()) {
        const gchar* authors[] = {ctx.package.authors.c_str(), nullptr};
        gtk_about_dialog_set_authors(a, authors);
      }
      if (gw) gtk_window_set_transient_for(GTK_WINDOW(about), gw);
      g_signal_connect(about, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
      gtk_widget_show(about);
      return;
    }
  }
}

bool MenuService::popup(App& app, Invoke& call, const Node& node) {
  auto at = arg_opt_position(call, "at");
  if (!at) return fail(call, at.error());
  auto label = arg_string(call, "window");
  if (!label) return fail(call, label.error());
  auto found = find_window(app, label.value());
  if (!found) return fail(call, found.error());
  Window* w = found.value();
  GtkWidget* top = GTK_WIDGET(w->gtk_window());
  GdkWindow* gdk = gtk_widget_get_window(top);
  if (gdk == nullptr || !gtk_widget_get_mapped(top))
    return fail(call, "window `" + label.value() + "` is not shown");

  GdkRectangle rect{0, 0, 1, 1};
  if (at.value()) {
    double scale = at.value()->physical ? gtk_widget_get_scale_factor(top) : 1.0;
    rect.x = static_cast<int>(at.value()->x / scale);
    rect.y = static_cast<int>(at.value()->y / scale);
  } else {
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(top));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer) gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
  }
  GtkWidget* menu = build_menu(*node, w->label(), nullptr);
  gtk_menu_attach_to_widget(GTK_MENU(menu), top, nullptr);
  // The item's activation comes after the menu has closed: let it go only on the next turn.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* m, gpointer) {
                     g_idle_add(
                         [](gpointer data) -> gboolean {
                           gtk_widget_destroy(GTK_WIDGET(data));
                           g_object_unref(data);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(m));
                   }),
                   nullptr);
  gtk_widget_show_all(menu);
  gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         nullptr);
  return done(call);
}

std::shared_ptr<MenuBar> MenuService::bar_of(Window* w) {
  std::shared_ptr<MenuBar> found;
  bars_.erase(std::remove_if(bars_.begin(), bars_.end(),
                             [&](const std::weak_ptr<MenuBar>& weak) {
                               auto bar = weak.lock();
                               if (!bar) return true;
                               if (bar->shown_on(w)) found = bar;
                               return false;
                             }),
              bars_.end());
  return found;
}

void MenuService::remove_bar(App& app, const std::shared_ptr<MenuBar>& bar) {
  // Its page's table holds it; closing it there takes the bar off the window.
  if (page_alive(app, bar->page_id)) app.resources(bar->page_id)->close(bar->rid);
}

void MenuService::attach(App& app, Invoke& call, const Node& root, Window* w, bool app_menu) {
  if (auto old = bar_of(w)) remove_bar(app, old);
  auto bar = std::make_shared<MenuBar>(root, w, app_menu);
  bar->page_id = call.page_id;
  bar->rid = app.resources(call.page_id)->add(bar);
  bar->show(build_bar(*bar));
  bars_.push_back(bar);
}

bool MenuService::set_window_menu(App& app, Invoke& call, const Node& node) {
  auto label = arg_string(call, "window");
  if (!label) return fail(call, label.error());
  auto found = find_window(app, label.value());
  if (!found) return fail(call, found.error());
  Window* w = found.value();
  Json replaced = nullptr;
  // Menus of other pages stay theirs: the caller gets no handle on them.
  if (auto old = bar_of(w); old && old->root()->page_id == call.page_id) {
    replaced = item_ref(*app.resources(call.page_id), old->root());
  }
  attach(app, call, node, w, false);
  return done(call, std::move(replaced));
}

bool MenuService::set_app_menu(App& app, Invoke& call, const Node& node) {
  Json replaced = nullptr;
  if (auto old = app_menu_.lock(); old && old->page_id == call.page_id) {
    replaced = item_ref(*app.resources(call.page_id), old);
  }
  app_menu_ = node;
  // Every open window shows it, apart from those with a menu of their own.
  for (Window* w : app.windows()) {
    auto current = bar_of(w);
    if (current && !current->app_menu()) continue;
    attach(app, call, node, w, true);
  }
  return done(call, std::move(replaced));
}

void MenuService::refresh_bars() {
  if (refresh_pending_ || bars_.empty()) return;
  refresh_pending_ = true;
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<MenuService*>(data);
        self->refresh_pending_ = false;
        guarded("refreshing the menu bars", [&] {
          for (const auto& weak : self->bars_) {
            if (auto bar = weak.lock()) bar->show(self->build_bar(*bar));
          }
        });
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace

std::unique_ptr<Plugin> make_menu_service() { return std::make_unique<MenuService>(); }

}  // namespace webshell::services
