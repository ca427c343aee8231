#pragma once
// Semantic Versioning 2.0.0 versions and the order in which updates are offered.
#include <string_view>

#include "common/result.h"
#include "common/semantic_version.h"

namespace updater {

using Version = common::SemanticVersion;

// Parses a version; any number of leading lowercase "v" characters are skipped.
common::Result<Version> parse_version(std::string_view text);

// Precedence first; build metadata then breaks the tie (no metadata sorts first), so that
// every two versions that differ in any part are ordered. Returns <0, 0 or >0.
int compare(const Version& a, const Version& b);

// Whether `offered` is worth installing over `running`. With downgrades allowed, any version
// that differs in any part counts.
bool should_update(const Version& running, const Version& offered, bool allow_downgrades);

}  // namespace updater
