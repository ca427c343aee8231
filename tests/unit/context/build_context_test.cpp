/*
 * Checks the Context that build_context produces from the fixture directory: the parsed app
 * configuration with its window and security settings, the updater plugin settings, package
 * information, page scripts in injection order, the decoded default icon, and the exported
 * package-type marker. Each value is compared with a literal or with the matching fixture file.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>

#include "fixture.h"

// Declared with C linkage so the unmangled symbol name is used; the test checks its layout and
// text.
extern "C" const webshell::PackageTypeMarker WEBSHELL_PACKAGE_TYPE;

namespace {

TEST(BuildContext, ConfigurationRecordFromAppJson) {
  const webshell::AppConfig& c = fixture_context().config;
  EXPECT_EQ(c.product_name, "Orlivo");
  EXPECT_EQ(c.version, "2.0.2");
  EXPECT_EQ(c.identifier, "com.velmora.www");
  ASSERT_EQ(c.windows.size(), 1u);
  const webshell::WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Orlivo");
  EXPECT_EQ(w.width, 900.0);
  EXPECT_EQ(w.height, 600.0);
  EXPECT_TRUE(w.center);
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.resizable);
  EXPECT_FALSE(w.maximizable);
  EXPECT_TRUE(w.minimizable);
  EXPECT_TRUE(w.closable);
  EXPECT_FALSE(w.drag_drop_enabled);
  EXPECT_EQ(w.devtools, std::optional<bool>(true));
  EXPECT_FALSE(w.theme.has_value());
  EXPECT_FALSE(w.zoom_hotkeys_enabled);

  // Unset flags take their defaults here: no dev_csp, no prototype freezing, and both policy
  // additions allowed.
  EXPECT_EQ(c.security.csp, std::optional<std::string>("http://** https://**"));
  EXPECT_FALSE(c.security.dev_csp.has_value());
  EXPECT_FALSE(c.security.freeze_prototype);
  EXPECT_TRUE(c.security.allow_script_additions);
  EXPECT_TRUE(c.security.allow_style_additions);
  EXPECT_EQ(c.dev_url, "http://localhost:5173/");
  EXPECT_EQ(c.icons.front(), "icons/icon-32.png");
  EXPECT_EQ(c.icons.size(), 6u);
}

TEST(BuildContext, UpdaterSettingsCarryTheBuildSettings) {
  const webshell::Json& updater = fixture_context().config.plugins.at("updater");
  EXPECT_EQ(updater.at("endpoints"), webshell::Json::array({FIXTURE_ENDPOINT}));
  EXPECT_EQ(updater.at("active"), true);
  // The key is the Base64 text of the key file, as the updater reads it.
  const std::string file = fixture_file("minisign.pub");
  const std::string b64 = updater.at("pubkey").get<std::string>();
  // The Base64 text is always longer than what it decodes to, so a buffer of its length suffices;
  // len receives the real decoded size.
  std::string decoded(b64.size(), '\0');
  std::size_t len = 0;
  // A zero return means the whole text decoded; the null ignore argument skips no characters.
  ASSERT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                              b64.data(), b64.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_ORIGINAL),
            0);
  decoded.resize(len);
  EXPECT_EQ(decoded, file);
}

TEST(BuildContext, PackageInformation) {
  const webshell::PackageInfo& p = fixture_context().package;
  EXPECT_EQ(p.name, "Orlivo");
  EXPECT_EQ(p.version, "2.0.2");
  EXPECT_EQ(p.authors, "Fixture Author");
  EXPECT_EQ(p.description, "A Dravo App");
  // Formed from the identifier with each dot replaced by an underscore.
  EXPECT_EQ(p.package_name, "com_velmora_www");
}

TEST(BuildContext, PageScriptsInInjectionOrder) {
  const auto& scripts = fixture_context().page_scripts;
  // The expected order is checked index by index, so a change of injection order fails even with
  // the same scripts.
  const char* names[] = {"core", "dialog", "notification", "opener", "os", "process", "updater"};
  ASSERT_EQ(scripts.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(scripts[i], fixture_file(std::string("scripts/") + names[i] + ".js"));
  }
}

TEST(BuildContext, DefaultIconIsDecodedRgbaRowsFromTheTop) {
  const webshell::Context& c = fixture_context();
  ASSERT_EQ(c.default_icon.width, 32u);
  ASSERT_EQ(c.default_icon.height, 32u);
  EXPECT_FALSE(c.app_icon.has_value());
  auto pixel = [&](int x, int y) {
    // Rows run top-down at 4 bytes per pixel, so pixel (31, 31) starts at (31*32+31)*4 = 4092.
    const std::uint8_t* p = c.default_icon.rgba + (y * 32 + x) * 4;
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(pixel(0, 0), (std::vector<int>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(31, 0), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(31, 31), (std::vector<int>{0, 255, 0, 255}));
  // An interior pixel is fully transparent, showing that the alpha channel survives decoding.
  EXPECT_EQ(pixel(5, 5)[3], 0);
}

TEST(BuildContext, PackageTypeMarkerHoldsUnk) {
  static_assert(sizeof(WEBSHELL_PACKAGE_TYPE) == 16);
  // The 16-byte marker holds a length and text; only the first 3 text bytes are compared.
  ASSERT_EQ(WEBSHELL_PACKAGE_TYPE.length, 3u);
  EXPECT_EQ(std::string(WEBSHELL_PACKAGE_TYPE.text, 3), "UNK");
}

}  // namespace
