// Installing packages into temporary folders, with every move refusable.
#include "updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "support.h"

namespace updater {
namespace {

using namespace testing_support;

// Reads the whole file as raw bytes into a string.
std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses lstat, so a symlink counts as existing even when its target is missing.
bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Returns only the permission bits of the entry itself (not a link's target), or 0 when nothing is
// there.
mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// Entry names in readdir order, without "." and "..". Returns an empty list when the folder cannot
// be opened.
std::vector<std::string> list(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

// Every file below dir with its mode and content, links with their targets.
std::vector<std::string> listing(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& name : list(dir)) {
    std::string path = dir + "/" + name;
    struct stat st;
    lstat(path.c_str(), &st);
    std::string line = name + " " + std::to_string(st.st_mode);
    if (S_ISDIR(st.st_mode)) {
      for (const auto& below : listing(path)) out.push_back(name + "/" + below);
    } else if (S_ISLNK(st.st_mode)) {
      char target[256] = {0};
      readlink(path.c_str(), target, sizeof target - 1);
      line += std::string(" -> ") + target;
    } else {
      line += " " + read(path);
    }
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Renames, exchanges and privileged steps that a test can refuse one by one; by default they do
// the real thing.
struct ScriptedMover : Mover {
  // The hook gets the 1-based number of this rename, counting every rename recorded so far. A
  // nonzero return is handed back as the errno, and the real rename is skipped.
  std::function<int(int call, const std::string&, const std::string&)> on_rename;
  std::function<int(const std::string&, const std::string&)> on_exchange;
  // Gets the 1-based number of this privileged call. Returning false makes the call fail with
  // "Request dismissed".
  std::function<bool(int call, const std::vector<std::string>&)> on_privileged;
  // Called at each Step the installation reaches; KilledInstall exits the process from here.
  std::function<void(Step)> on_step;
  bool can_exchange = true;  // false: a file system without RENAME_EXCHANGE
  std::vector<std::pair<std::string, std::string>> renames;
  std::vector<std::pair<std::string, std::string>> exchanges;
  std::vector<std::vector<std::string>> privileged;

  // With `can_exchange` false, EINVAL is returned before `on_exchange` is asked.
  int exchange(const std::string& a, const std::string& b) override {
    exchanges.emplace_back(a, b);
    if (!can_exchange) return EINVAL;
    if (on_exchange) {
      int e = on_exchange(a, b);
      if (e != 0) return e;
    }
    return Mover::exchange(a, b);
  }
  void reached(Step step) override {
    if (on_step) on_step(step);
  }

  int rename(const std::string& from, const std::string& to) override {
    renames.emplace_back(from, to);
    if (on_rename) {
      int e = on_rename(static_cast<int>(renames.size()), from, to);
      if (e != 0) return e;
    }
    return Mover::rename(from, to);
  }

  // Stands in for a prompted privileged command. For /bin/mv it renames argv[3] to argv[4]; for
  // /bin/rm it removes the tree at argv[3]. Any other command succeeds without doing anything.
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

// Pointing TMPDIR at `work` puts the installer's temporary folders there, so
// `expect_no_temporaries` can check that `work` is empty afterwards. The old bundle "App" holds
// bin/app with "old", a file only-old, and a marker that names bin/app.
class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
    // The 1 overwrites any TMPDIR already set; TearDown removes it again so later tests see no
    // leftover value.
    setenv("TMPDIR", work.c_str(), 1);
    ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundle + "/bin").c_str(), 0755), 0);
    std::ofstream(bundle + "/bin/app") << "old";
    std::ofstream(bundle + "/only-old") << "old";
    ASSERT_EQ(mkdir((bundle + "/share").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((bundle + "/share/id").c_str(), 0755), 0);
    std::ofstream(bundle + "/share/id/installation") << "bin/app\n";
    target.bundle_path = bundle;
    target.executable = "bin/app";
    target.marker = "share/id/installation";
  }
  void TearDown() override { unsetenv("TMPDIR"); }

  // only-old is absent from every test package, so it survives only if the old tree was never
  // replaced.
  void expect_old_bundle_intact() {
    EXPECT_EQ(read(bundle + "/bin/app"), "old");
    EXPECT_TRUE(exists(bundle + "/only-old"));
  }
  void expect_no_temporaries() { EXPECT_EQ(list(work), std::vector<std::string>{}); }

  TempDir tmp;
  std::string work = tmp / "tmp";
  std::string bundle = tmp / "App";
  Installation target;
  ScriptedMover mover;
};

// The package's top folder is named Renamed.app, not App. It holds a link whose target climbs
// through bin/.. but stays inside, plus a read-only folder holding a read-only file.
std::string new_version() {
  return package({dir("Renamed.app", 0755), dir("Renamed.app/bin", 0755),
                  file("Renamed.app/bin/app", "new", 0755), file("Renamed.app/lib.so", "lib", 0640),
                  symlink_to("Renamed.app/bin/current", "app"),
                  symlink_to("Renamed.app/up", "bin/../lib.so"), dir("Renamed.app/ro", 0555),
                  file("Renamed.app/ro/data", "d", 0444)});
}

// The contents land under the installed name App with their modes and link targets as packed, and
// nothing named Renamed.app appears beside it.
TEST_F(Install, ReplacesTheBundleUnderItsInstalledName) {
  auto r = install(new_version(), target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(mode_of(bundle + "/bin/app"), 0755u);
  EXPECT_EQ(mode_of(bundle + "/lib.so"), 0640u);
  EXPECT_EQ(mode_of(bundle + "/ro"), 0555u);
  EXPECT_EQ(read(bundle + "/ro/data"), "d");
  // The bundle folder itself takes the mode of the package's top folder.
  EXPECT_EQ(mode_of(bundle), 0755u);
  char target[64] = {0};
  ASSERT_GT(readlink((bundle + "/bin/current").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ(target, "app");
  EXPECT_EQ(read(bundle + "/up"), "lib");
  EXPECT_FALSE(exists(bundle + "/only-old"));
  EXPECT_FALSE(exists(tmp / "Renamed.app"));
  expect_no_temporaries();
}

// With share/id kept, files in the old share/id that the package lacks are carried into the new
// bundle. A file the package also brings takes the package's version, and symlinks are dropped.
TEST_F(Install, InstallationSettingsSurviveTheUpdate) {
  std::ofstream(bundle + "/share/id/installation-key") << "0123456789abcdef0123456789abcdef\n";
  std::ofstream(bundle + "/share/id/shipped") << "old";
  ASSERT_EQ(symlink("/etc/passwd", (bundle + "/share/id/link").c_str()), 0);
  auto pkg = package({dir("App"), dir("App/bin"), file("App/bin/app", "new", 0755),
                      dir("App/share"), dir("App/share/id"), file("App/share/id/shipped", "new")});
  target.keep = {"share/id"};
  auto r = install(pkg, target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(read(bundle + "/share/id/installation-key"), "0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(read(bundle + "/share/id/installation"), "bin/app\n");  // still an installation
  EXPECT_EQ(read(bundle + "/share/id/shipped"), "new");             // what the package brings wins
  EXPECT_FALSE(exists(bundle + "/share/id/link"));                  // links are not carried over
  EXPECT_FALSE(exists(bundle + "/only-old"));
  expect_no_temporaries();
}

// A "./" top entry makes "." the top folder, so "./App" becomes a subfolder App inside the bundle.
// The executable path therefore starts with "App/".
TEST_F(Install, DotSlashPrefixNestsTheBundleDirectory) {
  target.executable = "App/bin";
  auto r = install(package({dir("./"), dir("./App"), file("./App/bin", "x", 0755)}), target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/App/bin"), "x");
}

// The second a/f brings both the content "two" and mode 0755, which lets "f" pass the executable
// check. The plain file a/l replaces the earlier link of the same path.
TEST_F(Install, LaterEntryOfTheSamePathWins) {
  target.executable = "f";
  auto r = install(package({dir("a"), file("a/f", "one"), file("a/f", "two", 0755),
                            symlink_to("a/l", "f"), file("a/l", "plain")}),
                   target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/f"), "two");
  EXPECT_EQ(read(bundle + "/l"), "plain");
}

// `name` becomes the test's suffix, and `entries` is the package to build.
struct RefusedCase {
  const char* name;
  std::vector<Entry> entries;
};

class RefusedEntries : public Install, public ::testing::WithParamInterface<RefusedCase> {};

// Nothing may be written outside the new bundle, and a refused package leaves the old one.
TEST_P(RefusedEntries, FailTheInstallation) {
  // A package entry that escaped its folder could end up at this path beside the bundle.
  std::string escape = tmp / "escaped";
  auto r = install(package(GetParam().entries), target, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());
  EXPECT_FALSE(exists(escape));
  EXPECT_FALSE(exists(tmp / "App/escaped"));
  expect_old_bundle_intact();
  expect_no_temporaries();
  // The refusal comes before any move: no rename or exchange was even attempted.
  EXPECT_TRUE(mover.renames.empty());
  EXPECT_TRUE(mover.exchanges.empty());
}

// A file entry with no content whose hardlink points at `target`.
Entry hardlink(std::string path, std::string target) {
  Entry e = file(std::move(path), "");
  e.hardlink = std::move(target);
  return e;
}
// A file entry whose archive type is replaced by `type`.
Entry special(std::string path, mode_t type) {
  Entry e = file(std::move(path), "");
  e.type = type;
  return e;
}

// Any ".." component is refused, even when the result would stay inside ("a/b/../c"). Links are
// refused when they resolve outside the bundle, directly or through another link, and when they
// loop. Writing through a linked folder, hard links, FIFOs and devices are refused too. So are a
// top entry that is not a folder and a file over an existing folder.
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

// Empty bytes, text that is no archive, half of a valid package and an uncompressed tar each fail.
// After each one, the old bundle and `work` are checked.
TEST_F(Install, UnreadablePackagesFail) {
  std::string good = new_version();
  const std::string bad[] = {"", "not an archive", good.substr(0, good.size() / 2),
                             package({dir("a"), file("a/f", "x")}, /*gzip=*/false)};
  for (const auto& bytes : bad) {
    auto r = install(bytes, target, mover);
    EXPECT_FALSE(r.ok());
    expect_old_bundle_intact();
    expect_no_temporaries();
  }
}

// When exchange is available, one atomic swap with the bundle as its second path replaces it, and
// no rename is needed.
TEST_F(Install, SwapsByOneExchange) {
  auto r = install(new_version(), target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(mover.exchanges.size(), 1u);
  EXPECT_EQ(mover.exchanges[0].second, bundle);
  EXPECT_TRUE(mover.renames.empty());
}

// The first move fails for another reason than permissions, with and without the exchange.
TEST_F(Install, OtherMoveFailureKeepsTheOldBundle) {
  // In the first pass, the exchange fails with EXDEV. In the second, the exchange is unavailable
  // (EINVAL), so the fallback renames run and the first of them fails with EXDEV. The error
  // carries the system's text for that errno.
  for (bool exchange : {true, false}) {
    mover.can_exchange = exchange;
    mover.on_exchange = [](const std::string&, const std::string&) { return EXDEV; };
    mover.on_rename = [](int call, const std::string&, const std::string&) {
      return call == 1 ? EXDEV : 0;
    };
    auto r = install(new_version(), target, mover);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(r.error().find("Invalid cross-device link"), std::string::npos) << r.error();
    expect_old_bundle_intact();
    expect_no_temporaries();
  }
}

// Only a folder that the installation step marked is replaced: anything else is left byte for
// byte as it was, other programs' files included.
TEST_F(Install, UnmarkedFolderIsRefusedAndLeftAsItWas) {
  // The marker is removed, and unrelated files, a folder and a relative link are added, so the
  // listing compares more than the installer's own files.
  ASSERT_EQ(unlink((bundle + "/share/id/installation").c_str()), 0);
  std::ofstream(bundle + "/bin/othertool") << "other";
  ASSERT_EQ(mkdir((bundle + "/notes").c_str(), 0700), 0);
  std::ofstream(bundle + "/notes/todo.txt") << "keep me";
  ASSERT_EQ(symlink("../notes", (bundle + "/bin/notes").c_str()), 0);
  const auto before = listing(bundle);
  // A missing marker and a marker path that names a folder give the same refusal, and the bundle's
  // listing stays identical.
  for (const char* marker : {"share/id/installation", "share/id"}) {  // missing; a folder
    target.marker = marker;
    auto r = install(new_version(), target, mover);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The update is not installed: " + bundle +
                             " is not marked as an installation of this program (" + marker +
                             " is missing), so it is left as it is.");
    EXPECT_EQ(listing(bundle), before);
    expect_no_temporaries();
    EXPECT_TRUE(mover.exchanges.empty() && mover.renames.empty());
  }
}

// `error` is the exact text the installation must fail with.
struct NoProgramCase {
  const char* name;
  std::vector<Entry> entries;
  const char* error;
};

class NoProgram : public Install, public ::testing::WithParamInterface<NoProgramCase> {};

// A package that would leave nothing to start is refused before the swap.
TEST_P(NoProgram, IsRefusedBeforeTheSwap) {
  auto r = install(package(GetParam().entries), target, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), GetParam().error);
  expect_old_bundle_intact();
  expect_no_temporaries();
  EXPECT_TRUE(mover.exchanges.empty() && mover.renames.empty());
}

// The messages name the executable path from the Installation, here bin/app.
const char kMissing[] =
    "The update package has no program at bin/app; the installed version is kept.";
const char kNotExecutable[] =
    "The update package's program bin/app is not executable; the installed version is kept.";

// A folder or a dangling link at the program's path counts as missing. A regular file without an
// execute bit gets the separate not-executable message.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoProgram,
    ::testing::Values(NoProgramCase{"EmptyArchive", {}, kMissing},
                      NoProgramCase{"OnlyTheTopFolder", {dir("App")}, kMissing},
                      NoProgramCase{"OtherFiles",
                                    {dir("App"), dir("App/bin"), file("App/bin/other", "x", 0755)},
                                    kMissing},
                      NoProgramCase{"ProgramIsAFolder",
                                    {dir("App"), dir("App/bin"), dir("App/bin/app")},
                                    kMissing},
                      NoProgramCase{"DanglingLink",
                                    {dir("App"), dir("App/bin"), symlink_to("App/bin/app", "gone")},
                                    kMissing},
                      NoProgramCase{"NotExecutable",
                                    {dir("App"), dir("App/bin"), file("App/bin/app", "new", 0644)},
                                    kNotExecutable}),
    [](const auto& info) { return std::string(info.param.name); });

// bin/app may be a link to another file inside the package, as long as that file is executable.
TEST_F(Install, ProgramMayBeALinkInsideTheBundle) {
  auto r = install(package({dir("App"), dir("App/bin"), file("App/bin/app-2", "new", 0755),
                            symlink_to("App/bin/app", "app-2")}),
                   target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
}

// `step` is where the child exits, and `exchange` says whether the swap is available or two
// renames are used.
struct KillPoint {
  Step step;
  bool exchange;
  const char* survivor;  // what bin/app holds after the next start
};

class KilledInstall : public Install, public ::testing::WithParamInterface<KillPoint> {};

// A child process installs and dies at the step as if killed (no clean-up, no destructors); the
// next start's recovery then leaves one complete bundle and no temporary folder.
TEST_P(KilledInstall, NextStartLeavesACompleteBundle) {
  const KillPoint& k = GetParam();
  target.keep = {"share/id"};
  std::string pkg = new_version();
  // A forked child installs, so `_exit` can end it mid-way without running destructors or
  // clean-up, as a kill would.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    mover.can_exchange = k.exchange;
    mover.on_step = [&](Step s) {
      // Exit code 9 tells the parent that the step was reached; 0 would mean the install finished
      // first.
      if (s == k.step) _exit(9);
    };
    (void)install(pkg, target, mover);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9)
      << "did not reach " << step_name(k.step);
  // The killed install must have left temporaries behind, or recovery would have nothing to do.
  EXPECT_FALSE(list(work).empty());
  recover_interrupted_installs();
  EXPECT_EQ(read(bundle + "/bin/app"), k.survivor) << step_name(k.step);
  // The marker survives every kill point because share/id is kept.
  EXPECT_EQ(read(bundle + "/share/id/installation"), "bin/app\n") << step_name(k.step);
  expect_no_temporaries();
  // And the next installation goes through.
  ASSERT_TRUE(install(new_version(), target, mover).ok());
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
}

// A kill before the swap (or before the move into place) leaves "old". A kill after it leaves
// "new". A kill at moved_aside still yields "old", because recovery puts the set-aside bundle
// back.
INSTANTIATE_TEST_SUITE_P(Steps, KilledInstall,
                         ::testing::Values(KillPoint{Step::extracting, true, "old"},
                                           KillPoint{Step::extracted, true, "old"},
                                           KillPoint{Step::swapped, true, "new"},
                                           KillPoint{Step::cleaning, true, "new"},
                                           KillPoint{Step::extracting, false, "old"},
                                           KillPoint{Step::moved_aside, false, "old"},
                                           KillPoint{Step::moved_in, false, "new"},
                                           KillPoint{Step::cleaning, false, "new"}),
                         [](const auto& info) {
                           // gtest parameter names allow only letters, digits and underscores, so
                           // hyphens are removed from the step name.
                           std::string name = step_name(info.param.step);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name + (info.param.exchange ? "_Exchange" : "_TwoMoves");
                         });

// Folders of a running installation and folders that are not the updater's are left alone.
TEST_F(Install, RecoveryLeavesFoldersInUseAndOthersAlone) {
  // `busy` has the layout of an installer folder: a target file naming the bundle, plus a bundle
  // subfolder. `foreign` has only a data file.
  const std::string busy = work + "/updater-new-busy", foreign = work + "/updater-old-foreign";
  ASSERT_EQ(mkdir(busy.c_str(), 0700), 0);
  std::ofstream(busy + "/target") << bundle << "\n";
  ASSERT_EQ(mkdir((busy + "/bundle").c_str(), 0700), 0);
  int fd = open(busy.c_str(), O_RDONLY | O_DIRECTORY);
  // The exclusive flock marks `busy` as belonging to a running installation, so recovery must skip
  // it while the lock is held.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  std::ofstream(foreign + "/data") << "not ours";
  recover_interrupted_installs();
  EXPECT_TRUE(exists(busy + "/bundle"));
  EXPECT_EQ(read(foreign + "/data"), "not ours");
  close(fd);  // the installation ended without cleaning up
  recover_interrupted_installs();
  EXPECT_FALSE(exists(busy));
  // `foreign` stays through both recoveries, so the test removes it itself.
  EXPECT_TRUE(exists(foreign));
  remove_tree(foreign);
}

// Without exchange: rename 1 moves the old bundle aside and rename 2 fails with EIO. A third
// rename must then bring the old bundle back to its path.
TEST_F(Install, NewBundleThatCannotBePlacedPutsTheOldOneBack) {
  mover.can_exchange = false;
  mover.on_rename = [](int call, const std::string&, const std::string&) {
    return call == 2 ? EIO : 0;
  };
  auto r = install(new_version(), target, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Input/output error"), std::string::npos) << r.error();
  ASSERT_EQ(mover.renames.size(), 3u);
  EXPECT_EQ(mover.renames[2].second, bundle);
  expect_old_bundle_intact();
  expect_no_temporaries();
}

// Every rename from the second on fails, so the old bundle stays where the first rename put it.
// The error must name that path, and the folder still holds the old program.
TEST_F(Install, OldBundleIsNeverDeletedWhenItCannotBePutBack) {
  mover.can_exchange = false;
  mover.on_rename = [](int call, const std::string&, const std::string&) {
    return call >= 2 ? EIO : 0;
  };
  auto r = install(new_version(), target, mover);
  ASSERT_FALSE(r.ok());
  // The destination of the first rename is where the old bundle was set aside.
  const std::string aside = mover.renames[0].second;
  EXPECT_NE(r.error().find(aside), std::string::npos) << r.error();
  EXPECT_EQ(read(aside + "/bin/app"), "old");
  // The next start puts it back.
  recover_interrupted_installs();
  expect_old_bundle_intact();
  expect_no_temporaries();
}

// Any rename of the bundle itself and every exchange fail with EACCES, so moving the bundle needs
// privileged commands. Other renames succeed.
class PrivilegedInstall : public Install {
 protected:
  void SetUp() override {
    Install::SetUp();
    mover.on_rename = [this](int, const std::string& from, const std::string&) {
      return from == bundle ? EACCES : 0;
    };
    mover.on_exchange = [](const std::string&, const std::string&) { return EACCES; };
  }
};

// The first privileged call is /bin/mv -T -- with the bundle as its source. Dismissing it stops
// the install before anything moves.
TEST_F(PrivilegedInstall, CancelledPromptLeavesTheOldBundle) {
  mover.on_privileged = [](int, const std::vector<std::string>&) { return false; };
  auto r = install(new_version(), target, mover);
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

// The second privileged call (placing the new bundle) fails. A third then moves the set-aside
// bundle back to the bundle path, its argv[4].
TEST_F(PrivilegedInstall, FailedSecondStepPutsTheOldBundleBack) {
  mover.on_privileged = [](int call, const std::vector<std::string>&) { return call != 2; };
  auto r = install(new_version(), target, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to move the new app into place");
  ASSERT_EQ(mover.privileged.size(), 3u);
  EXPECT_EQ(mover.privileged[2][4], bundle);
  expect_old_bundle_intact();
  expect_no_temporaries();
}

// Both privileged moves are granted, and nothing more is needed: two calls.
TEST_F(PrivilegedInstall, GrantedStepsInstall) {
  auto r = install(new_version(), target, mover);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read(bundle + "/bin/app"), "new");
  EXPECT_EQ(mover.privileged.size(), 2u);
  expect_no_temporaries();
}

// A real second volume: /dev/shm is a tmpfs on Linux.
TEST(InstallAcrossVolumes, FailsWithTheSystemTextAndKeepsTheBundle) {
  // The test runs only when /dev/shm is on a different device from the temporary folder.
  struct stat shm, tmp_st;
  TempDir tmp;
  if (stat("/dev/shm", &shm) != 0 || stat(tmp.path().c_str(), &tmp_st) != 0 ||
      shm.st_dev == tmp_st.st_dev)
    GTEST_SKIP() << "no second volume at /dev/shm";
  // TMPDIR sits on the temporary volume while the bundle sits under /dev/shm, so any rename
  // between the two crosses devices.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  char tmpl[] = "/dev/shm/updater-bundle-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string bundle = std::string(tmpl) + "/App";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  std::ofstream(bundle + "/old") << "old";
  std::ofstream(bundle + "/marker") << "";
  Mover mover;
  // The plain Mover performs real renames, so the failure text comes from the system's EXDEV.
  auto r = install(new_version(), Installation{bundle, "bin/app", "marker", {}}, mover);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Invalid cross-device link"), std::string::npos) << r.error();
  EXPECT_EQ(read(bundle + "/old"), "old");
  EXPECT_EQ(list(tmp.path()), std::vector<std::string>{});
  // The bundle lies outside the TempDir, so the test removes it itself.
  remove_tree(tmpl);
  unsetenv("TMPDIR");
}

}  // namespace
}  // namespace updater
