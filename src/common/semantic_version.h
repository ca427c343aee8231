#pragma once
// Semantic Versioning 2.0.0: the one parser for the build's own version and offered updates.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace common {

struct SemanticVersion {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  // "major.minor.patch[-pre][+build]".
  std::string to_string() const;
};

// "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" exactly: no leading zeros in numbers and numeric
// pre-release identifiers, non-empty identifiers, numbers up to 2^64-1, nothing around it. The
// error says what is wrong and where.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace common
