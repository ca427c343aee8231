/*
 * Tests the menu service: creating items of each kind, the checks containers apply, commands per
 * kind, macOS-only commands, icons taken from the page's images, and translating accelerators and
 * mnemonics to GTK notation. The Menus fixture makes the service, runs its setup once against a
 * fake shell, and sends every command as page 1. Items are addressed by rids in the page's
 * resource table. An answer that names an item gives its rid, kind and id. A closed rid is
 * replaced by a fresh number the next time an answer names that item.
 */
#include <gtest/gtest.h>

#include "fake_shell.h"
#include "webshell/services/menu_model.h"

using webshell::Json;
namespace svc = webshell::services;

class Menus : public ::testing::Test {
 protected:
  // setup runs once per fixture, and its result is discarded.
  Menus() : service(svc::make_menu_service()) { (void)service->setup(shell); }
  CallResult menu(const std::string& command, Json args) {
    return call(shell, *service, command, std::move(args));
  }
  // Creates an item and answers its rid.
  std::uint32_t item(const std::string& kind, Json options) {
    auto r = menu("new", {{"kind", kind}, {"options", std::move(options)}});
    EXPECT_TRUE(r.ok()) << r.error();
    // Answers 0 on failure; the failed expectation has already been reported.
    return r.ok() ? r.value()["rid"].get<std::uint32_t>() : 0;
  }
  FakeShell shell;
  std::unique_ptr<webshell::Plugin> service;
};

TEST_F(Menus, ItemsAnswerTheRidsThePageHolds) {
  auto save = item("MenuItem", {{"id", "save"}, {"text", "&Save"}});
  auto wrap = item("Check", {{"id", "wrap"}, {"text", "Wrap"}, {"checked", true}});
  // A submenu takes its children as rids when created, kept in the given order.
  auto file = item("Submenu", {{"id", "file"}, {"text", "File"}, {"items", {save, wrap}}});
  auto bar = item("Menu", {{"items", {file}}});

  auto items = menu("items", {{"rid", file}});
  ASSERT_TRUE(items.ok()) << items.error();
  EXPECT_EQ(items.value(), (Json{{{"rid", save}, {"kind", "MenuItem"}, {"id", "save"}},
                                 {{"rid", wrap}, {"kind", "Check"}, {"id", "wrap"}}}));
  EXPECT_EQ(menu("get", {{"rid", bar}, {"id", "file"}}).value()["rid"], file);
  // get looks only at direct children, so save, which sits inside file, is not found from the bar.
  EXPECT_TRUE(
      menu("get", {{"rid", bar}, {"id", "save"}}).value().is_null());  // direct children only
  EXPECT_EQ(menu("is_checked", {{"rid", wrap}}).value(), true);
  EXPECT_EQ(menu("text", {{"rid", save}}).value(), "&Save");

  // A closed rid is given a new number the next time an answer names the item.
  EXPECT_TRUE(call(shell, *svc::make_resources_service(), "close", {{"rid", save}}).ok());
  auto again = menu("items", {{"rid", file}});
  auto renewed = again.value()[0]["rid"].get<std::uint32_t>();
  EXPECT_NE(renewed, save);
  EXPECT_EQ(menu("text", {{"rid", renewed}}).value(), "&Save");
  // Once renewed, the rid is reused by later answers rather than renewed again.
  EXPECT_EQ(menu("items", {{"rid", file}}).value()[0]["rid"], renewed);
}

TEST_F(Menus, CreateDefaultPutsItsItemsIntoTheTableWhenNamed) {
  // create_default answers only the root's rid. Its children get rids when items names them, and
  // asking a second time answers the same rids.
  auto r = menu("create_default", Json::object());
  ASSERT_TRUE(r.ok()) << r.error();
  auto root = r.value()["rid"].get<std::uint32_t>();
  auto subs = menu("items", {{"rid", root}}).value();
  ASSERT_GE(subs.size(), 2u);
  EXPECT_EQ(subs[0]["kind"], "Submenu");
  auto edit = menu("items", {{"rid", subs[1]["rid"]}}).value();
  ASSERT_FALSE(edit.empty());
  EXPECT_EQ(edit[0]["kind"], "Predefined");
  EXPECT_EQ(menu("text", {{"rid", edit[0]["rid"]}}).value(), "&Undo");
  EXPECT_EQ(menu("items", {{"rid", root}}).value(), subs);  // the same rids the second time
}

TEST_F(Menus, ContainersRefuseWhatWouldBreakTheTree) {
  auto a = item("Submenu", {{"id", "a"}, {"text", "A"}});
  auto b = item("Submenu", {{"id", "b"}, {"text", "B"}, {"items", {a}}});
  auto root = item("Menu", {{"id", "root"}});
  auto leaf = item("MenuItem", {{"id", "leaf"}, {"text", "Leaf"}});
  struct Case {
    const char* command;
    Json args;
    const char* error;
  };
  // The refused calls cover these rules. A container cannot hold itself or an item that contains
  // it. A Menu cannot be nested. A plain item holds nothing. One unknown rid refuses the whole
  // list. A position past the end is refused. remove needs the item to be a direct child.
  const Case cases[] = {
      {"append", {{"rid", a}, {"items", {b}}}, "the item `b` would contain itself"},
      {"append", {{"rid", a}, {"items", {a}}}, "the item `a` would contain itself"},
      {"append",
       {{"rid", b}, {"items", {root}}},
       "a menu cannot be an item of another menu: use a submenu"},
      {"append", {{"rid", leaf}, {"items", {a}}}, "a MenuItem holds no items"},
      {"append", {{"rid", root}, {"items", {leaf, 99}}}, "resource 99 is not a menu item"},
      {"insert",
       {{"rid", root}, {"items", {leaf}}, {"position", 1}},
       "position 1 is past the end of the menu (0 items)"},
      {"remove", {{"rid", root}, {"item", leaf}}, "the item `leaf` is not in the Menu `root`"},
      {"items", {{"rid", leaf}}, "the MenuItem `leaf` holds no items"},
      {"popup",
       {{"rid", leaf}, {"at", nullptr}, {"window", "main"}},
       "the MenuItem `leaf` cannot be shown as a menu"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(menu(c.command, c.args).error(), c.error) << c.command << " " << c.args.dump();
  // A refused call changed nothing.
  EXPECT_EQ(menu("items", {{"rid", root}}).value(), Json::array());
  EXPECT_EQ(menu("items", {{"rid", a}}).value(), Json::array());
}

TEST_F(Menus, InsertRemoveAndRemoveAt) {
  auto root = item("Menu", Json::object());
  auto one = item("MenuItem", {{"id", "1"}, {"text", "One"}});
  auto two = item("MenuItem", {{"id", "2"}, {"text", "Two"}});
  auto three = item("MenuItem", {{"id", "3"}, {"text", "Three"}});
  ASSERT_TRUE(menu("append", {{"rid", root}, {"items", {three}}}).ok());
  ASSERT_TRUE(menu("prepend", {{"rid", root}, {"items", {one}}}).ok());
  // After append and prepend the menu is one, three; inserting two at position 1 gives one, two,
  // three.
  ASSERT_TRUE(menu("insert", {{"rid", root}, {"items", {two}}, {"position", 1}}).ok());
  auto ids = [&] {
    std::string out;
    for (const auto& ref : menu("items", {{"rid", root}}).value())
      out += ref["id"].get<std::string>();
    return out;
  };
  EXPECT_EQ(ids(), "123");
  ASSERT_TRUE(menu("remove", {{"rid", root}, {"item", two}}).ok());
  EXPECT_EQ(ids(), "13");
  // remove_at answers the removed item's reference. A position past the end answers null rather
  // than an error.
  auto removed = menu("remove_at", {{"rid", root}, {"position", 0}});
  EXPECT_EQ(removed.value(), (Json{{"rid", one}, {"kind", "MenuItem"}, {"id", "1"}}));
  EXPECT_TRUE(menu("remove_at", {{"rid", root}, {"position", 5}}).value().is_null());
  EXPECT_EQ(ids(), "3");
}

TEST_F(Menus, EachKindAnswersOnlyItsOwnCalls) {
  auto root = item("Menu", {{"id", "root"}});
  auto plain = item("MenuItem", {{"id", "plain"}, {"text", "Plain"}, {"enabled", false}});
  auto check = item("Check", {{"id", "check"}, {"text", "Check"}});
  auto copy = item("Predefined", {{"id", "copy"}, {"item", "Copy"}});
  // Each kind refuses commands for state it lacks, naming its kind and id in the error.
  EXPECT_EQ(menu("text", {{"rid", root}}).error(), "the Menu `root` has no text");
  EXPECT_EQ(menu("set_checked", {{"rid", plain}, {"checked", true}}).error(),
            "the MenuItem `plain` has no checked state");
  EXPECT_EQ(menu("set_icon", {{"rid", plain}, {"icon", nullptr}}).error(),
            "the MenuItem `plain` has no icon");
  EXPECT_EQ(menu("set_enabled", {{"rid", copy}, {"enabled", false}}).error(),
            "the Predefined `copy` cannot be enabled or disabled");
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", plain}, {"window", "main"}}).error(),
            "the MenuItem `plain` is not a menu: only a Menu can be a menu bar");
  // A Menu may be a menu bar; this error comes only from the fake shell having no window named
  // main.
  EXPECT_EQ(menu("set_as_window_menu", {{"rid", root}, {"window", "main"}}).error(),
            "window `main` not found");
  EXPECT_EQ(
      menu("popup", {{"rid", root}, {"at", {{"x", 1}, {"y", 2}}}, {"window", "main"}}).error(),
      "window `main` not found");

  EXPECT_EQ(menu("is_enabled", {{"rid", plain}}).value(), false);
  ASSERT_TRUE(menu("set_enabled", {{"rid", plain}, {"enabled", true}}).ok());
  EXPECT_EQ(menu("is_enabled", {{"rid", plain}}).value(), true);
  ASSERT_TRUE(menu("set_checked", {{"rid", check}, {"checked", true}}).ok());
  EXPECT_EQ(menu("is_checked", {{"rid", check}}).value(), true);
  EXPECT_EQ(menu("text", {{"rid", copy}}).value(), "&Copy");
  ASSERT_TRUE(menu("set_text", {{"rid", copy}, {"text", "Copy it"}}).ok());
  EXPECT_EQ(menu("text", {{"rid", copy}}).value(), "Copy it");
  EXPECT_TRUE(menu("set_accelerator", {{"rid", plain}, {"accelerator", "CmdOrCtrl+P"}}).ok());
  EXPECT_TRUE(menu("set_accelerator", {{"rid", plain}, {"accelerator", nullptr}}).ok());
  // A null accelerator clears it. Malformed text is refused while parsing arguments, with the
  // accelerator error nested in the message.
  EXPECT_EQ(menu("set_accelerator", {{"rid", plain}, {"accelerator", "Ctrl+"}}).error(),
            "invalid args `accelerator` for command `plugin:menu|set_accelerator`: invalid "
            "accelerator `Ctrl+`: no key");
}

TEST_F(Menus, MacOnlyCallsAreErrors) {
  auto sub = item("Submenu", {{"text", "Help"}});
  // These commands are known to the service but answer an error on this platform.
  EXPECT_EQ(menu("set_as_help_menu_for_nsapp", {{"rid", sub}}).error(),
            "`set_as_help_menu_for_nsapp` is only available on macOS");
  EXPECT_EQ(menu("set_as_windows_menu_for_nsapp", {{"rid", sub}}).error(),
            "`set_as_windows_menu_for_nsapp` is only available on macOS");
}

TEST_F(Menus, IconsComeFromTheImagesOfThePage) {
  auto images = svc::make_image_service();
  // A 1x1 red image made by the image service in page 1's table becomes the icon.
  auto image =
      call(shell, *images, "new", {{"rgba", {255, 0, 0, 255}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_NE(item("Icon", {{"text", "Red"}, {"icon", image.value()}}), 0u);
  auto other = item("MenuItem", {{"text", "x"}});
  // A menu item's rid is not an image, so the options are refused with the field named.
  EXPECT_EQ(
      menu("new", {{"kind", "Icon"}, {"options", {{"text", "Red"}, {"icon", other}}}}).error(),
      "invalid args `options` for command `plugin:menu|new`: `icon`: resource " +
          std::to_string(other) + " is not an image");
  // Another page's image is not reachable by its number.
  auto theirs =
      call(shell, *service, "new",
           {{"kind", "Icon"}, {"options", {{"text", "Red"}, {"icon", image.value()}}}}, 2);
  // Page 2 cannot use page 1's image rid, even though the number is the same.
  EXPECT_FALSE(theirs.ok());
}

TEST(MenuAccelerator, InGtkNotation) {
  struct Case {
    const char* page;
    const char* gtk;  // nullptr: refused
  };
  // Modifiers become GTK names in angle brackets, and CmdOrCtrl and CommandOrControl both become
  // Control. Repeated modifiers collapse and spaces around plus are ignored. Single letters are
  // lower-cased and named keys take GDK key names. Only F1 to F24 exist. A missing key, an unknown
  // modifier or a multi-letter key is refused.
  const Case cases[] = {
      {"CmdOrCtrl+S", "<Control>s"},
      {"CommandOrControl+Shift+Z", "<Control><Shift>z"},
      {"alt+F4", "<Alt>F4"},
      {"Super+Space", "<Super>space"},
      {"Ctrl+Plus", "<Control>plus"},
      {"Ctrl + PageDown", "<Control>Page_Down"},
      {"Shift+ArrowUp", "<Shift>Up"},
      {"Ctrl+Ctrl+1", "<Control>1"},
      {"F24", "F24"},
      {"F25", nullptr},
      {"Ctrl+", nullptr},
      {"", nullptr},
      {"Ctrl+Shift", nullptr},
      {"Hyper+A", nullptr},
      {"Ctrl+AB", nullptr},
  };
  for (const auto& c : cases) {
    auto r = svc::gtk_accelerator(c.page);
    if (c.gtk == nullptr) {
      EXPECT_FALSE(r.ok()) << c.page << " gave " << (r.ok() ? r.value() : "");
    } else {
      ASSERT_TRUE(r.ok()) << c.page << ": " << r.error();
      EXPECT_EQ(r.value(), c.gtk) << c.page;
    }
  }
}

TEST(MenuMnemonic, InGtkNotation) {
  // & marks the mnemonic and becomes _, while && is a literal &. An underscore is doubled so GTK
  // shows it, and a trailing lone & is kept as it is.
  EXPECT_EQ(svc::gtk_mnemonic("&File"), "_File");
  EXPECT_EQ(svc::gtk_mnemonic("Save && Quit"), "Save & Quit");
  EXPECT_EQ(svc::gtk_mnemonic("snake_case"), "snake__case");
  EXPECT_EQ(svc::gtk_mnemonic("Trailing&"), "Trailing&");
}
