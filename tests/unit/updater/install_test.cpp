// Installing packages into temporary folders, with every move refusable.
#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "support.h"

namespace updater {
namespace {

using namespace testing_support;

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// Renames and privileged steps that a test can refuse one by one; by default they do the
// real thing.
struct ScriptedMover : Mover {
  std::function<int(int call, const std::string&, const std::string&)> on_rename;
  std::function<bool(int call, const std::vector<std::string>&)> on_privileged;
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::vector<std::string>> privileged;

  int rename(const std::string& from, const std::string& to) override {
    renames.emplace_back(from, to);
    if (on_rename) {
      int e = on_rename(static_cast<int>(renames.size()), from, to);
      if (e != 0) return e;
    }
    return Mover::rename(from, to);
  }

  common::Result<void> run_privileged(const std::vector<std::string>& argv) override {
    privileged.push_back(argv);
    if (on_privileged && !on_privileged(static_cast<int>(privileged.size()), argv))
      return common::make_error("Request dismissed");
    if (argv[0] == "/bin/mv" && ::rename(argv[3].c_str(), argv[4].c_str()) != 0)
      return common::make_error("mv failed");
    if (argv[0] == "/bin/rm") remove_tree(argv[3]);
    return {};
  }
};

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    setenv("TMPDIR", work.c_str(), 1);
    ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundle + "/bin").c_str(), 0755), 0);
    std::ofstream(bundle + "/bin/app") << "old";
    std::ofstream(bundle + "/only-old") << "old";
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  void expect_old_bundle_intact() {
    EXPECT_EQ(read(bundle + "/bin/app"), "old");
    EXPECT_TRUE(exists(bundle + "/only-old"));
  }
  void expect_no_temporaries() { EXPECT_EQ(list(work), std::vector<std::string>{}); }

  TempDir tmp;
  std::string work = tmp / "tmp";
  std::string bundle = tmp / "App";
  ScriptedMover mover;
};

std::string new_version() {
  return package({dir("Renamed.app", 0755), dir("Renamed.app/bin", 0755),
                  file("Renamed.app/bin/app", "new", 0755), file("Renamed.app/lib.so", "lib", 0640),
                  symlink_to("Renamed.app/bin/current", "app"),
                  symlink_to("Renamed.app/up", "bin/../lib.so"), dir("Renamed.app/ro", 0555),
                  file("Renamed.app/ro/data", "d", 0444)});
}

TEST_F(Install, ReplacesTheBundleUnderItsInstalledName) {
  auto r = install(new_version(), bundle, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(mode_of(bundle + "/bin/app"), 0755u);
  EXPECT_EQ(mode_of(bundle + "/lib.so"), 0640u);
  EXPECT_EQ(mode_of(bundle + "/ro"), 0555u);
  EXPECT_EQ(read(bundle + "/ro/data"), "d");
  EXPECT_EQ(mode_of(bundle), 0755u);
  char target[64] = {0};
  ASSERT_GT(readlink((bundle + "/bin/current").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "app");
  EXPECT_EQ(read(bundle + "/up"), "lib");
  EXPECT_FALSE(exists(bundle + "/only-old"));
  EXPECT_FALSE(exists(tmp / "Renamed.app"));
  expect_no_temporaries();
}

TEST_F(Install, InstallationSettingsSurviveTheUpdate) {
  ASSERT_EQ(mkdir((bundle + "/share").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((bundle + "/share/id").c_str(), 0755), 0);
  std::ofstream(bundle + "/share/id/installation-key") << "0123456789abcdef0123456789abcdef\n";
  std::ofstream(bundle + "/share/id/shipped") << "old";
  ASSERT_EQ(symlink("/etc/passwd", (bundle + "/share/id/link").c_str()), 0);
  auto pkg = package({dir("App"), dir("App/bin"), file("App/bin/app", "new", 0755), dir("App/share"),
                      dir("App/share/id"), file("App/share/id/shipped", "new")});
  auto r = install(pkg, bundle, mover, {"share/id"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(read(bundle + "/share/id/installation-key"), "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(read(bundle + "/share/id/shipped"), "new");  // what the package brings wins
  EXPECT_FALSE(exists(bundle + "/share/id/link"));        // links are not carried over
  EXPECT_FALSE(exists(bundle + "/only-old"));
  expect_no_temporaries();
}

TEST_F(Install, DotSlashPrefixNestsTheBundleDirectory) {
  auto r = install(package({dir("./"), dir("./App"), file("./App/bin", "x")}), bundle, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/App/bin"), "x");
}

TEST_F(Install, LaterEntryOfTheSamePathWins) {
  auto r = install(package({dir("a"), file("a/f", "one"), file("a/f", "two"),
                            symlink_to("a/l", "f"), file("a/l", "plain")}),
                   bundle, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/f"), "two");
  EXPECT_EQ(read(bundle + "/l"), "plain");
}

struct RefusedCase {
  const char* name;
  std::vector<Entry> entries;
};

class RefusedEntries : public Install, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing may be written outside the new bundle, and a refused package leaves the old one.
TEST_P(RefusedEntries, FailTheInstallation) {
  std::string escape = tmp / "escaped";
  auto r = install(package(GetParam().entries), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(exists(escape));
  EXPECT_FALSE(exists(tmp / "App/escaped"));
  expect_old_bundle_intact();
  expect_no_temporaries();
  EXPECT_TRUE(mover.renames.empty());
}

Entry hardlink(std::string path, std::string target) {
  Entry e = file(std::move(path), "");
  e.hardlink = std::move(target);
  return e;
}
Entry special(std::string path, mode_t type) {
  Entry e = file(std::move(path), "");
  e.type = type;
  return e;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedEntries,
    ::testing::Values(
        RefusedCase{"AbsolutePath", {dir("a"), file("/escaped", "x")}},
        RefusedCase{"DotDot", {dir("a"), file("a/../../escaped", "x")}},
        RefusedCase{"DotDotInside", {dir("a"), file("a/b/../c", "x")}},
        RefusedCase{"AbsoluteLink", {dir("a"), symlink_to("a/l", "/etc/passwd")}},
        RefusedCase{"LinkOutside", {dir("a"), symlink_to("a/l", "../escaped")}},
        RefusedCase{"LinkThroughLink",
                    {dir("a"), symlink_to("a/s", "."), symlink_to("a/l", "s/../escaped")}},
        RefusedCase{"LinkChainLoop", {dir("a"), symlink_to("a/x", "y"), symlink_to("a/y", "x/..")}},
        RefusedCase{"WriteThroughLink",
                    {dir("a"), dir("a/sub"), symlink_to("a/d", "sub"), file("a/d/f", "x")}},
        RefusedCase{"HardLink", {dir("a"), file("a/f", "x"), hardlink("a/h", "a/f")}},
        RefusedCase{"Fifo", {dir("a"), special("a/fifo", AE_IFIFO)}},
        RefusedCase{"CharDevice", {dir("a"), special("a/null", AE_IFCHR)}},
        RefusedCase{"BlockDevice", {dir("a"), special("a/sda", AE_IFBLK)}},
        RefusedCase{"TopEntryIsAFile", {file("app", "x")}},
        RefusedCase{"FileOverFolder", {dir("a"), dir("a/d"), file("a/d", "x")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Install, UnreadablePackagesFail) {
  std::string good = new_version();
  const std::string bad[] = {"", "not an archive", good.substr(0, good.size() / 2),
                             package({dir("a"), file("a/f", "x")}, /*gzip=*/false)};
  for (const auto& bytes : bad) {
    auto r = install(bytes, bundle, mover);
    EXPECT_FALSE(r.ok());
    expect_old_bundle_intact();
    expect_no_temporaries();
  }
}

TEST_F(Install, OtherMoveFailureKeepsTheOldBundle) {
  mover.on_rename = [](int call, const std::string&, const std::string&) {
    return call == 1 ? EXDEV : 0;
  };
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Invalid cross-device link"), std::string::npos) << r.error();
  expect_old_bundle_intact();
  expect_no_temporaries();
}

TEST_F(Install, NewBundleThatCannotBePlacedPutsTheOldOneBack) {
  mover.on_rename = [](int call, const std::string&, const std::string&) {
    return call == 2 ? EIO : 0;
  };
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Input/output error"), std::string::npos) << r.error();
  ASSERT_EQ(mover.renames.size(), 3u);
  EXPECT_EQ(mover.renames[2].second, bundle);
  expect_old_bundle_intact();
  expect_no_temporaries();
}

TEST_F(Install, OldBundleIsNeverDeletedWhenItCannotBePutBack) {
  mover.on_rename = [](int call, const std::string&, const std::string&) {
    return call >= 2 ? EIO : 0;
  };
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  const std::string aside = mover.renames[0].second;
  EXPECT_NE(r.error().find(aside), std::string::npos) << r.error();
  EXPECT_EQ(read(aside + "/bin/app"), "old");
}

class PrivilegedInstall : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    mover.on_rename = [this](int, const std::string& from, const std::string&) {
      return from == bundle ? EACCES : 0;
    };
  }
};

TEST_F(PrivilegedInstall, CancelledPromptLeavesTheOldBundle) {
  mover.on_privileged = [](int, const std::vector<std::string>&) { return false; };
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to move the new app into place");
  ASSERT_EQ(mover.privileged.size(), 1u);
  const auto& argv = mover.privileged[0];
  ASSERT_EQ(argv.size(), 5u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 4)),
            (std::vector<std::string>{"/bin/mv", "-T", "--", bundle}));
  expect_old_bundle_intact();
  expect_no_temporaries();
}

TEST_F(PrivilegedInstall, FailedSecondStepPutsTheOldBundleBack) {
  mover.on_privileged = [](int call, const std::vector<std::string>&) { return call != 2; };
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to move the new app into place");
  ASSERT_EQ(mover.privileged.size(), 3u);
  EXPECT_EQ(mover.privileged[2][4], bundle);
  expect_old_bundle_intact();
  expect_no_temporaries();
}

TEST_F(PrivilegedInstall, GrantedStepsInstall) {
  auto r = install(new_version(), bundle, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(mover.privileged.size(), 2u);
  expect_no_temporaries();
}

// A real second volume: /dev/shm is a tmpfs on Linux.
TEST(InstallAcrossVolumes, FailsWithTheSystemTextAndKeepsTheBundle) {
  struct stat shm, tmp_st;
  TempDir tmp;
  if (stat("/dev/shm", &shm) != 0 || stat(tmp.path().c_str(), &tmp_st) != 0 ||
      shm.st_dev == tmp_st.st_dev)
    GTEST_SKIP() << "no second volume at /dev/shm";
  setenv("TMPDIR", tmp.path().c_str(), 1);
  char tmpl[] = "/dev/shm/updater-bundle-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string bundle = std::string(tmpl) + "/App";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  std::ofstream(bundle + "/old") << "old";
  Mover mover;
  auto r = install(new_version(), bundle, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Invalid cross-device link"), std::string::npos) << r.error();
  EXPECT_EQ(read(bundle + "/old"), "old");
  EXPECT_EQ(list(tmp.path()), std::vector<std::string>{});
  remove_tree(tmpl);
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace updater
