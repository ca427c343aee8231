#pragma once
// Installing a verified package: a gzip-compressed tar of the bundle, extracted from memory
// into a fresh temporary folder and swapped in by renames. The old bundle is set aside and
// put back whenever the new one cannot be placed.
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace updater {

// The file-system moves of an installation, replaceable so tests can refuse any step.
class Mover {
 public:
  virtual ~Mover() = default;
  // rename(2); 0 or the errno.
  virtual int rename(const std::string& from, const std::string& to);
  // Runs argv (an absolute program path first) with administrator rights through pkexec,
  // spawned with an argument vector. Fails when the user refuses or the program fails.
  virtual common::Result<void> run_privileged(const std::vector<std::string>& argv);
};

// Extracts the package into the existing, empty folder `dir`, dropping the first component of
// every path. Refuses absolute paths, "..", links that lead outside `dir`, hard links and
// special files. Directory modes are applied last, so read-only folders can still be filled.
common::Result<void> extract_package(std::string_view bytes, const std::string& dir);

// Replaces the folder `bundle_path` by the package's content. Verify the package first.
// `keep` names folders of the installed bundle (relative paths) whose regular files survive the
// update when the package does not bring its own: the installation's settings live there.
common::Result<void> install(std::string_view bytes, const std::string& bundle_path, Mover& mover,
                             const std::vector<std::string>& keep = {});

// Removes a folder and everything below it without following links; true when it is gone.
bool remove_tree(const std::string& path);

}  // namespace updater
