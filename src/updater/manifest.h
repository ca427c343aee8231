#pragma once
// Reading the update manifest: which version is offered, and the package for each target.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"
#include "updater/rfc3339.h"
#include "updater/version.h"

namespace updater {

struct PackageEntry {
  std::string url;
  std::string signature;
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;
  std::optional<DateTime> pub_date;
  // Present in the per-target form.
  std::optional<std::map<std::string, PackageEntry>> platforms;
  std::optional<PackageEntry> flat;  // present in the flat form
};

// Every rule is applied to the whole document, whatever the target: a malformed entry for
// another platform fails every check. A null value counts as absent.
common::Result<Manifest> read_manifest(const nlohmann::ordered_json& doc);

// The package for `target` ("linux-x86_64"); exact key, no fallback.
common::Result<PackageEntry> choose_package(const Manifest& manifest, const std::string& target);

// Absolute URL check shared by the manifest and the settings; answers the URL in normal form.
common::Result<std::string> parse_absolute_url(const std::string& text);

}  // namespace updater
