/*
 * Holds the menu model's plain rules: the names of item kinds and predefined items, the standard
 * labels, tree insertion with its checks, and how items get a number in a page's table.
 * gtk_accelerator turns a page's "Modifier+Key" text into GTK's accelerator syntax through the
 * modifier and key tables, and gtk_mnemonic turns '&' mnemonics into GTK's '_' form. insert_items
 * checks everything before it changes anything, so a refused insert leaves the container as it
 * was.
 */
#include "webshell/services/menu_model.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "common/text.h"

namespace webshell::services {

namespace {

// Keys are in lower case and callers look them up lowered. Every Cmd/Ctrl combination maps to
// <Control>, and cmd, command and meta to <Super>.
const std::map<std::string, const char*>& modifier_names() {
  static const std::map<std::string, const char*> table = {
      {"cmdorctrl", "<Control>"},
      {"commandorcontrol", "<Control>"},
      {"cmdorcontrol", "<Control>"},
      {"commandorctrl", "<Control>"},
      {"ctrl", "<Control>"},
      {"control", "<Control>"},
      {"shift", "<Shift>"},
      {"alt", "<Alt>"},
      {"option", "<Alt>"},
      {"super", "<Super>"},
      {"cmd", "<Super>"},
      {"command", "<Super>"},
      {"meta", "<Super>"},
  };
  return table;
}

// Key names pages use, in lower case, with GDK's names.
const std::map<std::string, const char*>& key_names() {
  static const std::map<std::string, const char*> table = {
      {"space", "space"},
      {"tab", "Tab"},
      {"enter", "Return"},
      {"return", "Return"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"-", "minus"},
      {"=", "equal"},
      {"equal", "equal"},
      {",", "comma"},
      {"comma", "comma"},
      {".", "period"},
      {"period", "period"},
      {"/", "slash"},
      {"slash", "slash"},
      {";", "semicolon"},
      {"semicolon", "semicolon"},
      {"'", "apostrophe"},
      {"quote", "apostrophe"},
      {"[", "bracketleft"},
      {"bracketleft", "bracketleft"},
      {"]", "bracketright"},
      {"bracketright", "bracketright"},
      {"\\", "backslash"},
      {"backslash", "backslash"},
      {"`", "grave"},
      {"backquote", "grave"},
  };
  return table;
}

// Single letters and digits are kept in lower case, so "A" gives "a". "F1" to "F24" become GDK's F
// names, and other names go through the key table. "F0" or "F25" fail the range test, are then not
// found in the table, and so give nothing.
std::optional<std::string> key_name(std::string_view key) {
  std::string k = common::ascii_lower(key);
  if (k.size() == 1 && std::isalnum(static_cast<unsigned char>(k[0]))) return k;
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' &&
      std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  auto it = key_names().find(k);
  if (it != key_names().end()) return std::string(it->second);
  return std::nullopt;
}

}  // namespace

std::optional<ItemKind> parse_item_kind(std::string_view name) {
  if (name == "Menu") return ItemKind::Menu;
  if (name == "Submenu") return ItemKind::Submenu;
  if (name == "MenuItem") return ItemKind::MenuItem;
  if (name == "Check") return ItemKind::Check;
  if (name == "Icon") return ItemKind::Icon;
  if (name == "Predefined") return ItemKind::Predefined;
  return std::nullopt;
}

// The return after the switch covers values outside the enum.
const char* item_kind_name(ItemKind kind) {
  switch (kind) {
    case ItemKind::Menu:
      return "Menu";
    case ItemKind::Submenu:
      return "Submenu";
    case ItemKind::MenuItem:
      return "MenuItem";
    case ItemKind::Check:
      return "Check";
    case ItemKind::Icon:
      return "Icon";
    case ItemKind::Predefined:
      return "Predefined";
  }
  return "MenuItem";
}

std::optional<Predefined> parse_predefined(std::string_view name) {
  static const std::map<std::string_view, Predefined> table = {
      {"Separator", Predefined::Separator},
      {"Copy", Predefined::Copy},
      {"Cut", Predefined::Cut},
      {"Paste", Predefined::Paste},
      {"SelectAll", Predefined::SelectAll},
      {"Undo", Predefined::Undo},
      {"Redo", Predefined::Redo},
      {"Minimize", Predefined::Minimize},
      {"Maximize", Predefined::Maximize},
      {"Fullscreen", Predefined::Fullscreen},
      {"Hide", Predefined::Hide},
      {"HideOthers", Predefined::HideOthers},
      {"ShowAll", Predefined::ShowAll},
      {"CloseWindow", Predefined::CloseWindow},
      {"Quit", Predefined::Quit},
      {"Services", Predefined::Services},
      {"About", Predefined::About},
  };
  auto it = table.find(name);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// Separator gets an empty label. About names the product when one is set: "&About" with no name,
// "&About Shell" for the product "Shell".
std::string predefined_text(Predefined item, const std::string& product_name) {
  switch (item) {
    case Predefined::Separator:
      return "";
    case Predefined::Copy:
      return "&Copy";
    case Predefined::Cut:
      return "Cu&t";
    case Predefined::Paste:
      return "&Paste";
    case Predefined::SelectAll:
      return "Select &All";
    case Predefined::Undo:
      return "&Undo";
    case Predefined::Redo:
      return "&Redo";
    case Predefined::Minimize:
      return "Mi&nimize";
    case Predefined::Maximize:
      return "Ma&ximize";
    case Predefined::Fullscreen:
      return "&Fullscreen";
    case Predefined::Hide:
      return "&Hide";
    case Predefined::HideOthers:
      return "Hide &Others";
    case Predefined::ShowAll:
      return "Show &All";
    case Predefined::CloseWindow:
      return "&Close Window";
    case Predefined::Quit:
      return "&Quit";
    case Predefined::Services:
      return "Services";
    case Predefined::About:
      return product_name.empty() ? "&About" : "&About " + product_name;
  }
  return "";
}

// Checks by identity, not by id, searching the whole subtree under `ancestor`, with the ancestor
// itself counted.
bool is_within(const MenuNode& node, const MenuNode& ancestor) {
  if (&node == &ancestor) return true;
  for (const auto& child : ancestor.children) {
    if (is_within(node, *child)) return true;
  }
  return false;
}

// Every item is checked before any is inserted, so a refusal leaves the container unchanged.
// `position` may equal the size, which appends.
common::Result<void> insert_items(MenuNode& container,
                                  const std::vector<std::shared_ptr<MenuNode>>& items,
                                  std::size_t position) {
  if (!container.is_container()) {
    return common::make_error(std::string("a ") + item_kind_name(container.kind) +
                              " holds no items");
  }
  if (position > container.children.size()) {
    return common::make_error("position " + std::to_string(position) +
                              " is past the end of the menu (" +
                              std::to_string(container.children.size()) + " items)");
  }
  for (const auto& item : items) {
    if (item->kind == ItemKind::Menu) {
      return common::make_error("a menu cannot be an item of another menu: use a submenu");
    }
    // This catches the container being the item itself or lying anywhere under it: inserting A
    // into its own submenu B would make a cycle.
    if (is_within(container, *item)) {
      return common::make_error("the item `" + item->id + "` would contain itself");
    }
  }
  container.children.insert(container.children.begin() + static_cast<std::ptrdiff_t>(position),
                            items.begin(), items.end());
  return {};
}

// Reuses the item's number while this table still holds this very node under it, and otherwise
// adds the node again and stores the new number; 0 is taken as never added.
Json item_ref(ResourceTable& table, const std::shared_ptr<MenuNode>& node) {
  if (node->rid == 0 || table.get<MenuNode>(node->rid) != node) node->rid = table.add(node);
  return Json{{"rid", node->rid}, {"kind", item_kind_name(node->kind)}, {"id", node->id}};
}

// Splits on every '+': all parts but the last are modifiers, trimmed of spaces and matched without
// regard to case, and the last part is the key. "Ctrl+Shift+S" gives "<Control><Shift>s", and
// "CmdOrCtrl+Ctrl+Q" gives "<Control>q", since a repeated modifier is written once. "Ctrl++"
// splits into "Ctrl", "" and "", so its middle part is an unknown modifier: a plus key has to be
// written as "plus".
common::Result<std::string> gtk_accelerator(std::string_view accelerator) {
  auto bad = [&](const std::string& why) {
    return common::make_error("invalid accelerator `" + std::string(accelerator) + "`: " + why);
  };
  std::vector<std::string_view> parts;
  size_t at = 0;
  while (true) {
    size_t plus = accelerator.find('+', at);
    if (plus == std::string_view::npos) {
      parts.push_back(accelerator.substr(at));
      break;
    }
    parts.push_back(accelerator.substr(at, plus - at));
    at = plus + 1;
  }
  std::string mods;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view p = parts[i];
    while (!p.empty() && p.front() == ' ') p.remove_prefix(1);
    while (!p.empty() && p.back() == ' ') p.remove_suffix(1);
    auto it = modifier_names().find(common::ascii_lower(p));
    if (it == modifier_names().end()) return bad("unknown modifier `" + std::string(p) + "`");
    if (mods.find(it->second) == std::string::npos) mods += it->second;
  }
  std::string_view key = parts.back();
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  // An empty or all-space accelerator, or one ending in '+', has no key left.
  if (key.empty()) return bad("no key");
  auto name = key_name(key);
  if (!name) return bad("unknown key `" + std::string(key) + "`");
  return mods + *name;
}

// Literal underscores are doubled so GTK does not read them as mnemonics. "&&" becomes a plain
// '&', and a '&' before another character marks it: "&File" gives "_File", "A&&B" gives "A&B", and
// "snake_case" gives "snake__case". A trailing lone '&' is kept as it is.
std::string gtk_mnemonic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '_') {
      out += "__";
    } else if (c == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < text.size()) {
        out += '_';
      } else {
        out += '&';
      }
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace webshell::services
