/*
 * Builds menu items from what a page's calls send: `new` options are checked field by field
 * through Options, and any refusal names the field in the call's "invalid args" text. Icons and
 * child items are given as resource numbers and resolved in the calling page's table. Children are
 * attached through insert_items, so the container and cycle rules hold here too. default_menu and
 * its helpers build a ready tree of predefined items, each taking its id from the same ItemIds
 * counter.
 */
#include "webshell/services/menu_items.h"

#include <optional>
#include <utility>

#include "webshell/services/service_args.h"

namespace webshell::services {

namespace {

using Node = std::shared_ptr<MenuNode>;

std::string not_a_menu_item(std::uint32_t rid) {
  return "resource " + std::to_string(rid) + " is not a menu item";
}

// The fields of a `new` call's options; a refusal is the call's "invalid args" text.
class Options {
 public:
  // Holds references only, so an Options must not outlive the call or the options Json it was
  // built from.
  Options(const Invoke& call, const Json& options) : call_(call), options_(options) {}

  common::Error bad(const std::string& why) const {
    return common::make_error(invalid_args(call_.cmd, "options", why));
  }

  // Absent or null is nothing, or the refusal when the field is required.
  common::Result<std::optional<std::string>> text(const char* key, bool required) const {
    const Json* v = find(key);
    if (v == nullptr) {
      if (required) return bad(missing_field(key));
      return std::optional<std::string>();
    }
    if (!v->is_string()) return bad(std::string("`") + key + "`: " + type_mismatch(*v, "a string"));
    return std::optional<std::string>(v->get<std::string>());
  }

  // An absent or null field gives `fallback`; only a real boolean replaces it.
  common::Result<bool> flag(const char* key, bool fallback) const {
    const Json* v = find(key);
    if (v == nullptr) return fallback;
    if (!v->is_boolean())
      return bad(std::string("`") + key + "`: " + type_mismatch(*v, "a boolean"));
    return v->get<bool>();
  }

  // The field's value unless it is absent or null.
  const Json* find(const char* key) const {
    auto it = options_.find(key);
    if (it == options_.end() || it->is_null()) return nullptr;
    return &*it;
  }

 private:
  const Invoke& call_;
  const Json& options_;
};

// Leaves the node without an icon when the field is absent; the number must name an image in the
// page's table, and the node then shares its pixels.
common::Result<void> read_icon(App& app, const Invoke& call, const Options& options,
                               MenuNode& node) {
  const Json* v = options.find("icon");
  if (v == nullptr) return {};
  auto rid = to_u32(*v);
  if (!rid) return options.bad("`icon`: " + rid.error());
  auto image = icon_image(*app.resources(call.page_id), rid.value());
  if (!image) return options.bad("`icon`: " + image.error());
  node.icon = image.value();
  return {};
}

// Every number is resolved before anything is inserted, so a bad entry fails the call with the
// node's children unchanged.
common::Result<void> read_items(App& app, const Invoke& call, const Options& options,
                                MenuNode& node) {
  const Json* v = options.find("items");
  if (v == nullptr) return {};
  if (!v->is_array()) return options.bad("`items`: " + type_mismatch(*v, "a sequence"));
  auto table = app.resources(call.page_id);
  std::vector<Node> items;
  for (const auto& r : *v) {
    auto rid = to_u32(r);
    if (!rid) return options.bad("`items`: " + rid.error());
    auto child = table->get<MenuNode>(rid.value());
    if (!child) return options.bad("`items`: " + not_a_menu_item(rid.value()));
    items.push_back(std::move(child));
  }
  // The children are still empty at this point, so position 0 appends the items in the order
  // given.
  auto placed = insert_items(node, items, 0);
  if (!placed) return options.bad(placed.error());
  return {};
}

// A predefined item with the text that predefined_text gives, for the default menu.
Node predefined_item(std::uint64_t page, Predefined item, const std::string& product_name,
                     ItemIds& ids) {
  auto node = std::make_shared<MenuNode>();
  node->kind = ItemKind::Predefined;
  node->predefined = item;
  node->page_id = page;
  node->id = ids.next();
  node->text = predefined_text(item, product_name);
  return node;
}

Node submenu(std::uint64_t page, const std::string& text, std::vector<Node> items, ItemIds& ids) {
  auto node = std::make_shared<MenuNode>();
  node->kind = ItemKind::Submenu;
  node->page_id = page;
  node->id = ids.next();
  node->text = text;
  node->children = std::move(items);
  return node;
}

}  // namespace

// The fields are read in a fixed order and the first bad one stops the call, so the error names
// that field. Kinds that take no field (no accelerator, icon or items) simply ignore it.
common::Result<Node> item_from_options(App& app, const Invoke& call, ItemKind kind,
                                       const Json& json, ItemIds& ids) {
  Options options(call, json);
  auto node = std::make_shared<MenuNode>();
  node->kind = kind;
  node->page_id = call.page_id;
  auto id = options.text("id", false);
  if (!id) return common::make_error(id.error());
  // A given id uses up a number as well.
  node->id = id.value().value_or(ids.next());

  // Predefined items end here: their text is optional and defaults to the standard label, and no
  // other field is read for them.
  if (kind == ItemKind::Predefined) {
    auto item = options.text("item", true);
    if (!item) return common::make_error(item.error());
    auto which = parse_predefined(*item.value());
    if (!which) return options.bad("unknown predefined item `" + *item.value() + "`");
    node->predefined = *which;
    auto text = options.text("text", false);
    if (!text) return common::make_error(text.error());
    node->text = text.value().value_or(predefined_text(*which, app.context().config.product_name));
    return node;
  }
  // Only the Menu kind takes no text or enabled flag; "enabled" defaults to true.
  if (kind != ItemKind::Menu) {
    auto text = options.text("text", true);
    if (!text) return common::make_error(text.error());
    node->text = *text.value();
    auto enabled = options.flag("enabled", true);
    if (!enabled) return common::make_error(enabled.error());
    node->enabled = enabled.value();
  }
  if (node->has_accelerator()) {
    auto accel = options.text("accelerator", false);
    if (!accel) return common::make_error(accel.error());
    if (accel.value()) {
      // The text is only checked here: the node keeps the accelerator as the page wrote it, not
      // the converted form.
      auto parsed = gtk_accelerator(*accel.value());
      if (!parsed) return options.bad(parsed.error());
      node->accelerator = accel.value();
    }
  }
  if (kind == ItemKind::Check) {
    // Unchecked unless the options say otherwise.
    auto checked = options.flag("checked", false);
    if (!checked) return common::make_error(checked.error());
    node->checked = checked.value();
  }
  if (node->has_icon()) {
    auto icon = read_icon(app, call, options, *node);
    if (!icon) return common::make_error(icon.error());
  }
  if (node->is_container()) {
    auto items = read_items(app, call, options, *node);
    if (!items) return common::make_error(items.error());
  }
  return node;
}

// Ids come from `ids` in the order the nodes are built, and a submenu takes its id only after its
// items have taken theirs. With a fresh counter the root is webshell-menu-1, then Close Window,
// Separator and Quit take 2, 3 and 4, and File takes 5.
Node default_menu(std::uint64_t page, const std::string& product_name, ItemIds& ids) {
  using P = Predefined;
  auto item = [&](P which) { return predefined_item(page, which, product_name, ids); };
  auto sep = [&] { return item(P::Separator); };
  auto root = std::make_shared<MenuNode>();
  root->kind = ItemKind::Menu;
  root->page_id = page;
  root->id = ids.next();
  // Close Window shows up under both File and Window, as two separate nodes with their own ids.
  root->children = {
      submenu(page, "&File", {item(P::CloseWindow), sep(), item(P::Quit)}, ids),
      submenu(page, "&Edit",
              {item(P::Undo), item(P::Redo), sep(), item(P::Cut), item(P::Copy), item(P::Paste),
               sep(), item(P::SelectAll)},
              ids),
      submenu(page, "&View", {item(P::Fullscreen)}, ids),
      submenu(page, "&Window", {item(P::Minimize), item(P::Maximize), sep(), item(P::CloseWindow)},
              ids),
      submenu(page, "&Help", {item(P::About)}, ids),
  };
  return root;
}

// The number must name a menu item in the calling page's table; a free number or a resource of
// another type gives the same error.
common::Result<Node> item_arg(App& app, const Invoke& call, const char* key) {
  auto rid = arg_u32(call, key);
  if (!rid) return common::make_error(rid.error());
  auto node = app.resources(call.page_id)->get<MenuNode>(rid.value());
  if (!node) return common::make_error(not_a_menu_item(rid.value()));
  return node;
}

// Stops at the first number that is not a menu item, so the result holds either all the items in
// order or none.
common::Result<std::vector<Node>> items_arg(App& app, const Invoke& call, const char* key) {
  auto rids = arg_u32_list(call, key);
  if (!rids) return common::make_error(rids.error());
  auto table = app.resources(call.page_id);
  std::vector<Node> out;
  for (std::uint32_t rid : rids.value()) {
    auto node = table->get<MenuNode>(rid);
    if (!node) return common::make_error(not_a_menu_item(rid));
    out.push_back(std::move(node));
  }
  return out;
}

// Shared by read_icon and other callers; the pixels are handed out as shared data and never
// copied.
common::Result<std::shared_ptr<const ImageData>> icon_image(const ResourceTable& table,
                                                            std::uint32_t rid) {
  auto image = table.get<ImageResource>(rid);
  if (!image) return common::make_error("resource " + std::to_string(rid) + " is not an image");
  return image->data();
}

}  // namespace webshell::services
