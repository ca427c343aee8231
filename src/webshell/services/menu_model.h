#pragma once
// Menus as pages describe them: a tree of items held in the page's resource table. The native
// menus are built from it whenever one is shown, so one item may stand in several menus.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "webshell/context.h"
#include "webshell/resources.h"
#include "webshell/services/image.h"

namespace webshell::services {

enum class ItemKind { Menu, Submenu, MenuItem, Check, Icon, Predefined };

std::optional<ItemKind> parse_item_kind(std::string_view name);
const char* item_kind_name(ItemKind kind);

// The predefined items; their action is the shell's.
enum class Predefined {
  Separator,
  Copy,
  Cut,
  Paste,
  SelectAll,
  Undo,
  Redo,
  Minimize,
  Maximize,
  Fullscreen,
  Hide,
  HideOthers,
  ShowAll,
  CloseWindow,
  Quit,
  Services,
  About
};
std::optional<Predefined> parse_predefined(std::string_view name);
// The text an item shows when the page gives none.
std::string predefined_text(Predefined item, const std::string& product_name);

struct MenuNode : Resource {
  ItemKind kind = ItemKind::MenuItem;
  std::string id;
  std::string text;
  bool enabled = true;
  bool checked = false;
  std::optional<std::string> accelerator;  // as the page wrote it, already validated
  std::shared_ptr<const ImageData> icon;
  Predefined predefined = Predefined::Separator;
  std::vector<std::shared_ptr<MenuNode>> children;  // Menu and Submenu
  std::optional<std::uint32_t> handler;             // page callback for activations
  std::uint64_t page_id = 0;                        // the page that made it
  std::uint32_t rid = 0;  // its number in that page's table, while it holds one

  bool is_container() const { return kind == ItemKind::Menu || kind == ItemKind::Submenu; }
  bool has_text() const { return kind != ItemKind::Menu; }
  bool has_enabled() const {
    return kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon ||
           kind == ItemKind::Submenu;
  }
  bool has_accelerator() const {
    return kind == ItemKind::MenuItem || kind == ItemKind::Check || kind == ItemKind::Icon;
  }
  bool has_icon() const { return kind == ItemKind::Icon || kind == ItemKind::Submenu; }
};

// Whether `node` is `ancestor` or lies somewhere below it.
bool is_within(const MenuNode& node, const MenuNode& ancestor);

// Puts items into a container at a position (0 to its length). Refused as a whole when one of them
// cannot go there: a menu inside another, or an item that would come to contain itself.
common::Result<void> insert_items(MenuNode& container,
                                  const std::vector<std::shared_ptr<MenuNode>>& items,
                                  std::size_t position);

// `{rid, kind, id}` of the node in the page's table; a node the page holds no number for gets one.
Json item_ref(ResourceTable& table, const std::shared_ptr<MenuNode>& node);

// Menu accelerators as pages write them ("CmdOrCtrl+Shift+S") in GTK's notation
// ("<Control><Shift>s").
common::Result<std::string> gtk_accelerator(std::string_view accelerator);

// The text in GTK's mnemonic notation: "&File" underlines F ("_File"), "&&" is a plain "&", and a
// plain "_" stays one.
std::string gtk_mnemonic(std::string_view text);

}  // namespace webshell::services
