#pragma once
// config/grants.json: the grant rules, expanded into the grant table's C++ source.
#include <nlohmann/json.hpp>
#include <string>

#include "common/result.h"

namespace gen {

// The source that defines kAllowedCalls, kDeniedCalls and kScopesJson.
common::Result<std::string> grants_source(const nlohmann::json& rules);

}  // namespace gen
