/*
 * Tests how the install folder is derived from the executable path. The folder must be dedicated
 * to the app: either the folder above Contents/MacOS or the parent of a bin folder. Shared system
 * bin folders and the user's own bin folders are refused. Relative paths and paths with '..' are
 * refused too. installation_of also gives the executable relative to that folder and a marker
 * path, which is empty for the Contents/MacOS form.
 */
#include "updater/bundle_path.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct Case {
  const char* executable;
  const char* bundle;  // nullptr: cannot be worked out
};

TEST(BundlePath, IsADedicatedFolderOnly) {
  const Case cases[] = {
      {"/Applications/Orlivo.app/Contents/MacOS/orlivo", "/Applications/Orlivo.app"},
      {"/opt/orlivo/bin/orlivo", "/opt/orlivo"},
      {"/home/u/apps/orlivo/bin/orlivo", "/home/u/apps/orlivo"},
      {"/opt/orlivo/Contents/MacOS/orlivo", "/opt/orlivo"},
      {"/Contents/MacOS/orlivo", nullptr},
      {"/usr/bin/orlivo", nullptr},
      {"/usr/local/bin/orlivo", nullptr},
      {"/bin/orlivo", nullptr},
      {"/opt/bin/orlivo", nullptr},
      {"/home/u/bin/orlivo", nullptr},
      {"/home/u/.local/bin/orlivo", nullptr},
      {"/opt/orlivo/orlivo", nullptr},  // the executable's folder alone
      {"orlivo/bin/orlivo", nullptr},
      {"/opt/orlivo/../bin/orlivo", nullptr},
      {"/orlivo", nullptr},
  };
  for (const auto& c : cases) {
    // The home folder is passed in so that a bin folder of the user's own, such as /home/u/bin,
    // can be told apart from an app folder inside the home.
    auto r = find_bundle_path(c.executable, std::string("/home/u"));
    if (c.bundle) {
      ASSERT_TRUE(r.ok()) << c.executable << ": " << r.error();
      EXPECT_EQ(r.value(), c.bundle) << c.executable;
    } else {
      ASSERT_FALSE(r.ok()) << c.executable << " gave " << r.value();
      EXPECT_EQ(r.error(), "Failed to determine updater package extract path.");
    }
  }
}

TEST(BundlePath, InstallationNamesTheProgramAndTheMarker) {
  auto linux_folder = installation_of("/opt/orlivo/bin/orlivo", "com.example.id");
  ASSERT_TRUE(linux_folder.ok()) << linux_folder.error();
  EXPECT_EQ(linux_folder.value().bundle_path, "/opt/orlivo");
  EXPECT_EQ(linux_folder.value().executable, "bin/orlivo");
  // The marker path is relative to the bundle and built from the identifier passed in, so a
  // different identifier gives a different marker.
  EXPECT_EQ(linux_folder.value().marker, "share/com.example.id/installation");

  auto app = installation_of("/Applications/Orlivo.app/Contents/MacOS/orlivo", "com.example.id");
  ASSERT_TRUE(app.ok()) << app.error();
  EXPECT_EQ(app.value().bundle_path, "/Applications/Orlivo.app");
  EXPECT_EQ(app.value().executable, "Contents/MacOS/orlivo");
  EXPECT_EQ(app.value().marker, "");  // a bundle by its form

  EXPECT_FALSE(installation_of("/usr/bin/orlivo", "com.example.id").ok());
}

TEST(BundlePath, CurrentExecutableIsAbsolute) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe.value()[0], '/');
}

}  // namespace
}  // namespace updater
