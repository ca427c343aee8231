// The menu service's calls: one table from command to handler, with the kinds of item each call
// applies to.
#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

#include "webshell/app.h"
#include "webshell/services/menu_bars.h"
#include "webshell/services/menu_items.h"
#include "webshell/services/menu_model.h"
#include "webshell/services/menu_predefined_actions.h"
#include "webshell/services/menu_widgets.h"
#include "webshell/services/service_args.h"
#include "webshell/services/service_util.h"
#include "webshell/services/services.h"

namespace webshell::services {

namespace {

using Node = std::shared_ptr<MenuNode>;

// One call as its handler sees it.
struct MenuCall {
  // Only references to the App, the call and the command are held, so a MenuCall must not outlive
  // the invoke that made it.
  App& app;
  Invoke& call;
  const std::string& command;
  // The calling page's resource table: new items take their rids from it and item_ref looks nodes
  // up in it.
  std::shared_ptr<ResourceTable> table;
  Node item;         // the item under `rid`; null for the calls that make items
  std::string what;  // "the Menu `root`", for refusals
};

// Predicates used as a command's applies_to; the has_* ones defer to MenuNode's per-kind rules, so
// the table and the model agree on which kinds hold text, icons or accelerators.
bool any_item(const MenuNode&) { return true; }
bool holds_items(const MenuNode& n) { return n.is_container(); }
bool is_menu(const MenuNode& n) { return n.kind == ItemKind::Menu; }
bool is_submenu(const MenuNode& n) { return n.kind == ItemKind::Submenu; }
bool is_check(const MenuNode& n) { return n.kind == ItemKind::Check; }
bool has_text(const MenuNode& n) { return n.has_text(); }
bool has_enabled(const MenuNode& n) { return n.has_enabled(); }
bool has_accelerator(const MenuNode& n) { return n.has_accelerator(); }
bool has_icon(const MenuNode& n) { return n.has_icon(); }

// Front is index 0, Back is the container's current length, AtPosition reads `position` from the
// call.
enum class Place { Front, Back, AtPosition };

// Plays two parts: the "menu" plugin, and the ItemListener for every widget built for it, since
// bars_ and popups are both handed *this.
class MenuService : public Plugin, private ItemListener {
 public:
  // bars_ is handed this service as the listener for the menu bars it builds.
  MenuService() : bars_(*this) {}
  std::string name() const override { return "menu"; }
  // invoke also records the App when setup never ran, so item_activated has one once any call has
  // arrived.
  common::Result<void> setup(App& app) override {
    app_ = &app;
    return {};
  }
  bool invoke(App& app, const std::string& command, Invoke& call) override;

 private:
  using Handler = bool (MenuService::*)(MenuCall&);
  struct Command {
    const char* name;
    // Whether the call names an item by `rid`, which kinds of item it applies to, and the
    // refusal for the others ("<what><refusal>").
    bool on_item;
    // Left null for the commands that make items, whose on_item is false so it is never called.
    bool (*applies_to)(const MenuNode&);
    const char* refusal;
    Handler run;
  };
  static const Command kCommands[];

  void item_activated(MenuNode& node, const std::string& window_label) override;

  bool make_item(MenuCall& c);
  bool make_default(MenuCall& c);
  bool append(MenuCall& c) { return place_items(c, Place::Back); }
  bool prepend(MenuCall& c) { return place_items(c, Place::Front); }
  bool insert(MenuCall& c) { return place_items(c, Place::AtPosition); }
  bool place_items(MenuCall& c, Place where);
  bool remove(MenuCall& c);
  bool remove_at(MenuCall& c);
  bool items(MenuCall& c);
  bool get(MenuCall& c);
  bool popup(MenuCall& c);
  bool set_as_app_menu(MenuCall& c);
  bool set_as_window_menu(MenuCall& c);
  bool mac_only(MenuCall& c);
  bool text(MenuCall& c) { return done(c.call, c.item->text); }
  bool set_text(MenuCall& c);
  bool is_enabled(MenuCall& c) { return done(c.call, c.item->enabled); }
  bool set_enabled(MenuCall& c);
  bool set_accelerator(MenuCall& c);
  bool is_checked(MenuCall& c) { return done(c.call, c.item->checked); }
  bool set_checked(MenuCall& c);
  bool set_icon(MenuCall& c);

  // Answers a call that changed the tree, which the menu bars then show.
  bool changed(MenuCall& c, Json value = nullptr) {
    bars_.refresh();
    return done(c.call, std::move(value));
  }

  App* app_ = nullptr;
  // Handed to item_from_options and default_menu whenever this service makes items.
  ItemIds ids_;
  MenuBars bars_;
};

// Searched linearly by name. For example, set_checked on a MenuItem with id `save` is refused as
// "the MenuItem `save` has no checked state" before its handler runs.
const MenuService::Command MenuService::kCommands[] = {
    {"new", false, nullptr, nullptr, &MenuService::make_item},
    {"create_default", false, nullptr, nullptr, &MenuService::make_default},
    {"append", true, any_item, nullptr, &MenuService::append},
    {"prepend", true, any_item, nullptr, &MenuService::prepend},
    {"insert", true, any_item, nullptr, &MenuService::insert},
    {"remove", true, holds_items, " holds no items", &MenuService::remove},
    {"remove_at", true, holds_items, " holds no items", &MenuService::remove_at},
    {"items", true, holds_items, " holds no items", &MenuService::items},
    {"get", true, holds_items, " holds no items", &MenuService::get},
    {"popup", true, holds_items, " cannot be shown as a menu", &MenuService::popup},
    {"set_as_app_menu", true, is_menu, " is not a menu: only a Menu can be a menu bar",
     &MenuService::set_as_app_menu},
    {"set_as_window_menu", true, is_menu, " is not a menu: only a Menu can be a menu bar",
     &MenuService::set_as_window_menu},
    {"set_as_help_menu_for_nsapp", true, is_submenu, " is not a submenu", &MenuService::mac_only},
    {"set_as_windows_menu_for_nsapp", true, is_submenu, " is not a submenu",
     &MenuService::mac_only},
    {"text", true, has_text, " has no text", &MenuService::text},
    {"set_text", true, has_text, " has no text", &MenuService::set_text},
    {"is_enabled", true, has_enabled, " cannot be enabled or disabled", &MenuService::is_enabled},
    {"set_enabled", true, has_enabled, " cannot be enabled or disabled", &MenuService::set_enabled},
    {"set_accelerator", true, has_accelerator, " takes no accelerator",
     &MenuService::set_accelerator},
    {"is_checked", true, is_check, " has no checked state", &MenuService::is_checked},
    {"set_checked", true, is_check, " has no checked state", &MenuService::set_checked},
    {"set_icon", true, has_icon, " has no icon", &MenuService::set_icon},
};

// Returns false only for a name not in the table, before any argument is read; every other path
// answers the call through done or fail.
bool MenuService::invoke(App& app, const std::string& command, Invoke& call) {
  if (app_ == nullptr) app_ = &app;
  auto it = std::find_if(std::begin(kCommands), std::end(kCommands),
                         [&](const Command& c) { return command == c.name; });
  if (it == std::end(kCommands)) return false;

  // The item stays null until `rid` is resolved, and only for commands with on_item set.
  MenuCall c{app, call, command, app.resources(call.page_id), nullptr, {}};
  if (it->on_item) {
    auto found = item_arg(app, call, "rid");
    if (!found) return fail(call, found.error());
    c.item = found.value();
    // Built before the kind check so the refusal can name the item.
    c.what = std::string("the ") + item_kind_name(c.item->kind) + " `" + c.item->id + "`";
    if (!it->applies_to(*c.item)) return fail(call, c.what + it->refusal);
  }
  // Dispatches through the member pointer in the matched entry.
  return (this->*(it->run))(c);
}

// Called from the widgets' activate handlers. A Check item's new state is already in the node, so
// the bars are rebuilt to show it everywhere. Predefined items never reach the page. Other items
// go to the page only when it set a handler and is still alive, with the item's id as the payload.
void MenuService::item_activated(MenuNode& node, const std::string& window_label) {
  if (node.kind == ItemKind::Check) bars_.refresh();
  if (node.kind == ItemKind::Predefined) {
    run_predefined(*app_, node.predefined, window_label);
    return;
  }
  if (node.handler && page_alive(*app_, node.page_id))
    app_->send_to_page(node.page_id, *node.handler, node.id);
}

// Checks kind, then that options is a map, then handler, and only then builds; the item enters the
// table only after every check passed, so a refused call leaves nothing behind.
bool MenuService::make_item(MenuCall& c) {
  auto kind_arg = arg_string(c.call, "kind");
  if (!kind_arg) return fail(c.call, kind_arg.error());
  auto kind = parse_item_kind(kind_arg.value());
  if (!kind) {
    return fail(c.call, invalid_args(c.call.cmd, "kind",
                                     unknown_variant(kind_arg.value(),
                                                     "one of `Menu`, `Submenu`, `MenuItem`, "
                                                     "`Check`, `Icon`, `Predefined`")));
  }
  auto options = arg_required(c.call, "options");
  if (!options) return fail(c.call, options.error());
  if (!options.value()->is_object()) {
    return fail(c.call,
                invalid_args(c.call.cmd, "options", type_mismatch(*options.value(), "a map")));
  }
  auto handler = arg_opt_u32(c.call, "handler");
  if (!handler) return fail(c.call, handler.error());
  auto node = item_from_options(c.app, c.call, *kind, *options.value(), ids_);
  if (!node) return fail(c.call, node.error());
  node.value()->handler = handler.value();
  // The rid is kept on the node so item_ref can reuse it rather than hand out another.
  node.value()->rid = c.table->add(node.value());
  return done(c.call, Json{{"rid", node.value()->rid}, {"id", node.value()->id}});
}

bool MenuService::make_default(MenuCall& c) {
  // The default tree is built for the calling page and its root alone enters the table here;
  // item_ref numbers the children later, when they are first asked for.
  Node root = default_menu(c.call.page_id, c.app.context().config.product_name, ids_);
  root->rid = c.table->add(root);
  return done(c.call, Json{{"rid", root->rid}, {"id", root->id}});
}

bool MenuService::place_items(MenuCall& c, Place where) {
  auto items = items_arg(c.app, c.call, "items");
  if (!items) return fail(c.call, items.error());
  // For example, with three children Back places the new items at index 3 and Front at 0;
  // insert_items checks the range and refuses the whole list if any item cannot go there.
  std::size_t at = where == Place::Front ? 0 : c.item->children.size();
  if (where == Place::AtPosition) {
    auto position = arg_u32(c.call, "position");
    if (!position) return fail(c.call, position.error());
    at = position.value();
  }
  auto placed = insert_items(*c.item, items.value(), at);
  if (!placed) return fail(c.call, placed.error());
  return changed(c);
}

bool MenuService::remove(MenuCall& c) {
  auto item = item_arg(c.app, c.call, "item");
  if (!item) return fail(c.call, item.error());
  auto& children = c.item->children;
  // Matched by node identity, not by id; only the first matching child is removed.
  auto it = std::find(children.begin(), children.end(), item.value());
  if (it == children.end())
    return fail(c.call, "the item `" + item.value()->id + "` is not in " + c.what);
  children.erase(it);
  return changed(c);
}

bool MenuService::remove_at(MenuCall& c) {
  auto position = arg_u32(c.call, "position");
  if (!position) return fail(c.call, position.error());
  auto& children = c.item->children;
  // A position past the end is not an error: the call answers with no value and the tree and bars
  // stay as they were.
  if (position.value() >= children.size()) return done(c.call);
  Node gone = children[position.value()];
  children.erase(children.begin() + position.value());
  // Answers with the removed item's reference; item_ref numbers it anew if the page's table no
  // longer holds it.
  return changed(c, item_ref(*c.table, gone));
}

bool MenuService::items(MenuCall& c) {
  Json out = Json::array();
  // Direct children only, each numbered in the page's table if it had no rid yet.
  for (const auto& child : c.item->children) out.push_back(item_ref(*c.table, child));
  return done(c.call, std::move(out));
}

bool MenuService::get(MenuCall& c) {
  auto id = arg_string(c.call, "id");
  if (!id) return fail(c.call, id.error());
  // Searches direct children only, not deeper submenus; the first match wins, and no match answers
  // with no value.
  for (const auto& child : c.item->children) {
    if (child->id == id.value()) return done(c.call, item_ref(*c.table, child));
  }
  return done(c.call);
}

bool MenuService::popup(MenuCall& c) {
  auto at = arg_opt_position(c.call, "at");
  if (!at) return fail(c.call, at.error());
  auto label = arg_string(c.call, "window");
  if (!label) return fail(c.call, label.error());
  auto found = find_window(c.app, label.value());
  if (!found) return fail(c.call, found.error());
  // The popup is built from the tree as it is now, with this service as listener; false here means
  // the window is not realized or not mapped.
  if (!popup_menu(*found.value(), *c.item, at.value(), *this))
    return fail(c.call, "window `" + label.value() + "` is not shown");
  return done(c.call);
}

bool MenuService::set_as_app_menu(MenuCall& c) {
  // Whatever the bars report for the change is passed back to the page as the answer.
  return done(c.call, bars_.set_app_menu(c.app, c.call.page_id, c.item));
}

bool MenuService::set_as_window_menu(MenuCall& c) {
  auto label = arg_string(c.call, "window");
  if (!label) return fail(c.call, label.error());
  auto found = find_window(c.app, label.value());
  if (!found) return fail(c.call, found.error());
  return done(c.call, bars_.set_window_menu(c.app, c.call.page_id, c.item, found.value()));
}

// The two macOS-only commands are still kind-checked in invoke before being refused here.
bool MenuService::mac_only(MenuCall& c) {
  return fail(c.call, "`" + c.command + "` is only available on macOS");
}

bool MenuService::set_text(MenuCall& c) {
  auto text = arg_string(c.call, "text");
  if (!text) return fail(c.call, text.error());
  c.item->text = text.value();
  return changed(c);
}

bool MenuService::set_enabled(MenuCall& c) {
  auto enabled = arg_bool(c.call, "enabled");
  if (!enabled) return fail(c.call, enabled.error());
  c.item->enabled = enabled.value();
  return changed(c);
}

// The accelerator is converted only to test it; the node keeps the page's spelling, and the widget
// code converts it again on each build. An absent or null value clears it.
bool MenuService::set_accelerator(MenuCall& c) {
  auto accel = arg_opt_string(c.call, "accelerator");
  if (!accel) return fail(c.call, accel.error());
  if (accel.value()) {
    auto parsed = gtk_accelerator(*accel.value());
    if (!parsed) return fail(c.call, invalid_args(c.call.cmd, "accelerator", parsed.error()));
  }
  c.item->accelerator = accel.value();
  return changed(c);
}

bool MenuService::set_checked(MenuCall& c) {
  auto checked = arg_bool(c.call, "checked");
  if (!checked) return fail(c.call, checked.error());
  c.item->checked = checked.value();
  return changed(c);
}

bool MenuService::set_icon(MenuCall& c) {
  auto icon = arg_opt_u32(c.call, "icon");
  if (!icon) return fail(c.call, icon.error());
  std::shared_ptr<const ImageData> data;
  // An absent or null icon clears it; otherwise the number names an image in the page's table.
  if (icon.value()) {
    auto image = icon_image(*c.table, *icon.value());
    if (!image) return fail(c.call, image.error());
    data = image.value();
  }
  c.item->icon = std::move(data);
  return changed(c);
}

}  // namespace

// Each call makes a separate service with its own ids and menu bars.
std::unique_ptr<Plugin> make_menu_service() { return std::make_unique<MenuService>(); }

}  // namespace webshell::services
