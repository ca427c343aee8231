/*
 * Tests app::requested_profile, which picks the profile named on the command line. It also tests
 * app::select_profile, which turns the arguments and an optional data root into a profile name, a
 * data folder and possibly a held lock descriptor. The SelectProfile fixture gives each test its
 * own folder named by process id and test name, and supplies a fixed clock of 1700000000. TearDown
 * closes every lock descriptor the fixture was handed. When no name is given, the process that
 * locks primary.lock first gets "default" and keeps the descriptor; a later one gets instance_
 * followed by the clock's seconds.
 */
#include "app/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct ScanCase {
  std::vector<std::string> args;
  std::optional<std::string> expected;
};

// Only an exact "-p" or "--profile" followed by another argument counts, and the first such pair
// decides, even when its value looks like a flag. A value that is empty, "." or "..", or that
// holds a slash, backslash or NUL, gives no profile; the scan does not go on to later pairs.
TEST(RequestedProfile, ScansTheFirstFlagWithAValue) {
  const ScanCase cases[] = {
      {{"prog"}, std::nullopt},
      {{"prog", "-p", "a", "-p", "b"}, "a"},
      {{"prog", "--profile", "work"}, "work"},
      {{"prog", "--profile"}, std::nullopt},                 // a flag without a value
      {{"prog", "-p", "", "--profile", "x"}, std::nullopt},  // empty ends the scan
      {{"prog", "-p", "--profile"}, "--profile"},
      {{"prog", "-P", "a"}, std::nullopt},
      {{"prog", "--PROFILE", "a"}, std::nullopt},
      {{"prog", "--profile=a"}, std::nullopt},
      {{"prog", "-pa"}, std::nullopt},
      {{"prog", "-p", ".."}, std::nullopt},
      {{"prog", "-p", "."}, std::nullopt},
      {{"prog", "-p", "a/b"}, std::nullopt},
      {{"prog", "-p", "a\\b"}, std::nullopt},
      {{"prog", "-p", std::string("a\0b", 3)}, std::nullopt},
      {{"prog", "x", "-p", "default"}, "default"},
      {{"-p", "self"}, "self"},  // the program's own path is scanned too
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::requested_profile(c.args), c.expected) << ::testing::PrintToString(c.args);
  }
}

class SelectProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("profile-test-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override {
    for (int fd : fds) ::close(fd);
    fs::remove_all(root);
  }
  // Every selection made through this helper must succeed. A held descriptor is kept so that
  // TearDown can close it.
  app::ProfileSelection select(std::vector<std::string> args, std::optional<std::string> appdata) {
    auto r =
        app::select_profile(args, appdata, [] { return common::Result<long long>(1700000000LL); });
    EXPECT_TRUE(r.ok());
    if (r->lock_fd >= 0) fds.push_back(r->lock_fd);
    return r.value();
  }
  fs::path lock() const { return root / "com.velmora.www" / "primary.lock"; }
  fs::path root;
  std::vector<int> fds;
};

// Without a data root there is neither a lock nor a data folder, but an explicit name is still
// reported.
TEST_F(SelectProfile, WithoutDataRootNothingIsTouched) {
  auto s = select({"prog"}, std::nullopt);
  EXPECT_FALSE(s.profile);
  EXPECT_EQ(s.lock_fd, -1);
  EXPECT_FALSE(s.data_dir);
  auto named = select({"prog", "-p", "work"}, std::nullopt);
  EXPECT_EQ(named.profile, "work");
  EXPECT_FALSE(named.data_dir);
}

// A usable name skips the lock: the data folder path is worked out, but nothing is created on
// disk.
TEST_F(SelectProfile, UsableOptionNeverTriesTheLock) {
  auto s = select({"prog", "--profile", "default"}, root.string());
  EXPECT_EQ(s.profile, "default");
  EXPECT_EQ(s.lock_fd, -1);
  EXPECT_FALSE(fs::exists(root / "com.velmora.www"));
  EXPECT_EQ(s.data_dir, (root / "com.velmora.www" / "profiles" / "default").string());
}

// The second selection runs while the first still holds the lock, so it is named from the fixed
// clock: instance_1700000000.
TEST_F(SelectProfile, FirstInstanceIsPrimarySecondIsSecondary) {
  auto first = select({"prog"}, root.string());
  EXPECT_EQ(first.profile, "default");
  EXPECT_GE(first.lock_fd, 0);
  EXPECT_TRUE(fs::exists(lock()));
  auto second = select({"prog"}, root.string());
  EXPECT_EQ(second.profile, "instance_1700000000");
  EXPECT_EQ(second.lock_fd, -1);
  EXPECT_EQ(second.data_dir,
            (root / "com.velmora.www" / "profiles" / "instance_1700000000").string());
  // The lock belongs to the descriptor: once it is closed the next instance is primary.
  ::close(first.lock_fd);
  // Cleared so that TearDown does not close the same descriptor a second time.
  fds.clear();
  auto third = select({"prog"}, root.string());
  EXPECT_EQ(third.profile, "default");
}

// Taking the lock on an existing file keeps its content and its 0640 mode. The descriptor is
// close-on-exec, so programs started with exec do not hold the lock.
TEST_F(SelectProfile, ExistingLockFileKeepsContentAndMode) {
  fs::create_directories(lock().parent_path());
  { std::ofstream(lock()) << "keep me"; }
  ::chmod(lock().c_str(), 0640);
  auto s = select({"prog"}, root.string());
  EXPECT_EQ(s.profile, "default");
  std::ifstream in(lock());
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "keep me");
  struct stat st {};
  ::stat(lock().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  int flags = ::fcntl(s.lock_fd, F_GETFD);
  EXPECT_TRUE(flags & FD_CLOEXEC);
}

// After the file is removed, the first descriptor's lock stays on the removed file, and a fresh
// file can be locked as primary again.
TEST_F(SelectProfile, DeletedLockFileMakesANewPrimary) {
  auto first = select({"prog"}, root.string());
  ASSERT_EQ(first.profile, "default");
  fs::remove(lock());
  auto second = select({"prog"}, root.string());
  EXPECT_EQ(second.profile, "default");
}

// A directory in the lock's place cannot serve as the lock. The selection still succeeds, but with
// neither a profile nor a data folder.
TEST_F(SelectProfile, UnopenableLockFileGivesNoProfile) {
  fs::create_directories(lock());  // a directory where the file should be
  auto s = select({"prog"}, root.string());
  EXPECT_FALSE(s.profile);
  EXPECT_FALSE(s.data_dir);
}

// An empty root makes every path relative: the lock is created under the working directory and
// data_dir has no leading separator.
TEST_F(SelectProfile, EmptyDataRootIsRelativeToTheWorkingDirectory) {
  auto cwd = fs::current_path();
  fs::current_path(root);
  auto s = select({"prog"}, std::string());
  fs::current_path(cwd);
  EXPECT_EQ(s.profile, "default");
  EXPECT_TRUE(fs::exists(lock()));
  EXPECT_EQ(s.data_dir, "com.velmora.www/profiles/default");
}

// A root that ends in a separator does not yield a doubled slash in data_dir.
TEST_F(SelectProfile, DataRootWithTrailingSeparator) {
  auto s = select({"prog", "-p", "a"}, root.string() + "/");
  EXPECT_EQ(s.data_dir, root.string() + "/com.velmora.www/profiles/a");
}

// The first descriptor still holds the lock, so the second selection has to consult the clock, and
// the clock's error fails the whole selection.
TEST_F(SelectProfile, ClockBeforeTheEpochIsAnError) {
  auto first = select({"prog"}, root.string());
  ASSERT_EQ(first.profile, "default");
  auto r = app::select_profile({"prog"}, root.string(), [] {
    return common::Result<long long>(common::make_error("before the epoch"));
  });
  EXPECT_FALSE(r.ok());
}

// The name is "default" until set_profile_name stores another, which is then answered
// process-wide.
TEST(CurrentProfile, DefaultUntilSet) {
  EXPECT_EQ(app::get_profile_name(), "default");
  app::set_profile_name("work");
  EXPECT_EQ(app::get_profile_name(), "work");
}

}  // namespace
