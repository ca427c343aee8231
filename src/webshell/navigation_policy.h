#pragma once
// Which navigations of a window's web view go ahead. Pure: no GTK, so the rules are tested alone.
#include <string_view>

#include "common/url.h"

namespace webshell {

// An address of the shell's own assets (webshell://localhost/...).
bool is_asset_url(const common::Url& url);

struct Navigation {
  std::string_view target;  // the address asked for
  std::string_view shown;   // what the view shows now; empty before its first page
  bool redirect = false;
  // Whether the web view may open a file dropped on it as a page (the window's drag_drop_enabled).
  bool file_drops = true;
};

// Only the shell's own pages enter the assets: its own loads (the view shows the address it was
// asked to load, or nothing yet) and local pages; never a remote page, nor a redirect. A "file:"
// address is reached only by a file dropped on the view: refused where the window's own file-drop
// handling is off (the page's drag-and-drop handlers still get the drop).
bool navigation_allowed(const Navigation& n);

}  // namespace webshell
