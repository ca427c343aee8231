#pragma once
// Semantic Versioning 2.0.0 text check, shared by the context generator and build_context.
#include <string_view>

namespace context {

// True for "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]" with the rules of SemVer 2.0.0
// (no leading zeros in numeric parts, non-empty dot-separated identifiers).
bool is_semantic_version(std::string_view text);

}  // namespace context
