#pragma once
// Which folder an update replaces.
#include <optional>
#include <string>

#include "common/result.h"
#include "updater/install.h"

namespace updater {

// The running executable, from /proc/self/exe.
common::Result<std::string> current_executable();

// For ".../X.app/Contents/MacOS/exe" the ".app" folder; for "<dir>/bin/exe" the folder <dir>
// when it is dedicated to this program. Shared prefixes ("/", "/usr", "/usr/local", "/opt",
// the home folder, "~/.local", ...) are never replaced, and neither is the executable's folder
// alone: both fail with "Failed to determine updater package extract path.".
common::Result<std::string> find_bundle_path(const std::string& executable,
                                             const std::optional<std::string>& home);
// Same, with $HOME.
common::Result<std::string> find_bundle_path(const std::string& executable);
// The running program's bundle.
common::Result<std::string> running_bundle_path();

// The marker that the installation step writes into an installation folder, relative to it.
std::string installation_marker(const std::string& identifier);

// What an update of `executable` replaces: its bundle, its path inside it and, for a Linux
// installation folder (not a macOS bundle), installation_marker(identifier).
common::Result<Installation> installation_of(const std::string& executable,
                                             const std::string& identifier);
common::Result<Installation> running_installation(const std::string& identifier);

}  // namespace updater
