#pragma once
#include <string>

#include "webshell/context.h"

namespace webshell::services {

// The shell's own version, answered by plugin:app|webshell_version.
constexpr const char* kShellVersion = "1.0.0";

// The package kind a packaging step wrote into the marker: "deb", "rpm", "appimage", "msi",
// "nsis", or "app" for anything else (the unrewritten "UNK", another length, no marker).
std::string bundle_type_of(const PackageTypeMarker* marker);

}  // namespace webshell::services
