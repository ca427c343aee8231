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

TEST(BundlePath, CurrentExecutableIsAbsolute) {
  auto exe = current_executable();
  ASSERT_TRUE(exe.ok());
  EXPECT_EQ(exe.value()[0], '/');
}

}  // namespace
}  // namespace updater
