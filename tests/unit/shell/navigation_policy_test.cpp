/*
 * Tests the navigation rule as a table. Each case sets the address being loaded, the page now
 * shown, whether the load is a redirect and whether file drops are on, then states the expected
 * verdict. Local asset addresses must load only on a first load or from another asset page, and
 * never through a redirect. File addresses pass only while drops are on, remote pages pass in
 * every case, and an empty target is let through.
 */
#include "webshell/navigation_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(NavigationPolicy, AssetsOnlyFromOwnPagesAndFilesOnlyWhereDropsAreOn) {
  struct Case {
    const char* name;
    const char* target;
    const char* shown;
    bool redirect;
    bool file_drops;
    bool allowed;
  } cases[] = {
      {"first load of an asset", "webshell://localhost/index.html", "", false, true, true},
      {"asset from an asset page", "webshell://localhost/b.html", "webshell://localhost/a.html",
       false, true, true},
      {"asset from a remote page", "webshell://localhost/index.html", "https://example.com/", false,
       true, false},
      {"redirect into the assets", "webshell://localhost/index.html", "", true, true, false},
      {"asset of another host", "webshell://other/index.html", "", false, true, true},
      {"remote page from a remote page", "https://example.com/b", "https://example.com/a", false,
       true, true},
      {"remote redirect", "https://example.com/b", "https://example.com/a", true, true, true},
      {"dropped file, drops on", "file:///tmp/a.txt", "https://example.com/", false, true, true},
      {"dropped file, drops off", "file:///tmp/a.txt", "https://example.com/", false, false, false},
      {"dropped file on a local page, drops off", "file:///tmp/a.txt",
       "webshell://localhost/index.html", false, false, false},
      {"remote page, drops off", "https://example.com/", "", false, false, true},
      {"asset, drops off", "webshell://localhost/index.html", "", false, false, true},
      {"not an address", "", "https://example.com/", false, false, true},
  };
  // The case name goes into the failure message, so a failing row can be found in the table.
  for (const auto& c : cases) {
    webshell::Navigation n;
    n.target = c.target;
    n.shown = c.shown;
    n.redirect = c.redirect;
    n.file_drops = c.file_drops;
    EXPECT_EQ(webshell::navigation_allowed(n), c.allowed) << c.name;
  }
}

}  // namespace
