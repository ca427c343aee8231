#pragma once
// Installing a verified package: a gzip-compressed tar of the bundle, extracted from memory
// into a fresh temporary folder and swapped in by renames. The old bundle is never lost: a kill
// at any instant leaves the old or the new bundle in place (or, on a file system without an
// atomic exchange, set aside where the next start puts it back).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace updater {

// Points of an installation, in order, at which a test can stop the process to kill it.
enum class Step {
  extracting,   // the first file of the new bundle is written
  extracted,    // the new bundle is complete and checked, the current one untouched
  swapped,      // the new bundle is in place by one exchange, the old one in the staging folder
  moved_aside,  // two-move way: the current bundle is set aside, its place empty
  moved_in,     // two-move way: the new bundle is in place
  cleaning,     // part of the old bundle is removed
};
const char* step_name(Step step);

// The file-system moves of an installation, replaceable so tests can refuse any step.
class Mover {
 public:
  virtual ~Mover() = default;
  // rename(2); 0 or the errno.
  virtual int rename(const std::string& from, const std::string& to);
  // renameat2(2) with RENAME_EXCHANGE: both paths swap places in one step. 0 or the errno;
  // EINVAL, ENOSYS or EOPNOTSUPP where the file system cannot (then the two renames are used).
  virtual int exchange(const std::string& a, const std::string& b);
  // Runs argv (an absolute program path first) with administrator rights through pkexec,
  // spawned with an argument vector. Fails when the user refuses or the program fails.
  virtual common::Result<void> run_privileged(const std::vector<std::string>& argv);
  // Called at each step. Does nothing unless the test-only variable ORLIVO_UPDATER_TEST_STOP_AT
  // names the step: then the process says so on stderr and stops itself (SIGSTOP) to be killed.
  // ORLIVO_UPDATER_TEST_NO_EXCHANGE=1 makes exchange() answer EINVAL.
  virtual void reached(Step step);
};

// What an update replaces and what the new bundle must hold.
struct Installation {
  std::string bundle_path;  // the folder that is replaced as a whole
  std::string executable;   // the program's path inside it, e.g. "bin/orlivo"
  // A file inside the bundle that only the installation step writes: a folder without it is not
  // replaced. Empty for a macOS bundle, which is dedicated by its form.
  std::string marker;
  // Folders of the installed bundle (relative paths) whose regular files survive the update
  // when the package does not bring its own: the installation's settings live there.
  std::vector<std::string> keep;
};

// Extracts the package into the existing, empty folder `dir`, dropping the first component of
// every path. Refuses absolute paths, "..", links that lead outside `dir`, hard links and
// special files. Directory modes are applied last, so read-only folders can still be filled.
// `on_file` is called after each regular file is written.
common::Result<void> extract_package(std::string_view bytes, const std::string& dir,
                                     const std::function<void()>& on_file = {});

// Fails, changing nothing, when the bundle is not marked as an installation.
common::Result<void> check_installation(const Installation& target);

// Replaces target.bundle_path by the package's content. Verify the package first.
//
// The new bundle is extracted into $TMPDIR/updater-new-*, checked to hold the executable, and
// exchanged with the current one in one rename where the file system allows; elsewhere the
// current one is set aside in $TMPDIR/updater-old-* and the new one moved in. Each of these
// folders records the bundle it belongs to and is locked while in use, so that
// recover_interrupted_installs() can finish or undo an installation that was killed.
common::Result<void> install(std::string_view bytes, const Installation& target, Mover& mover);

// Undoes or finishes the installations of earlier processes that ended half-way: a set-aside
// bundle whose place is empty is put back, and the staging folders are removed. Folders in use
// by a running installation are left alone. Run at start and before every installation.
void recover_interrupted_installs();

// Removes a folder and everything below it without following links; true when it is gone.
bool remove_tree(const std::string& path);

}  // namespace updater
