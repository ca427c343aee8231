#pragma once
// config/app.json: placeholders, checks, and the C++ source of the configuration record.
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/result.h"

namespace gen {

using Json = nlohmann::json;

// Replaces every "@NAME@" inside the strings of the document by values[NAME]. A placeholder
// without a value is an error that names it.
common::Result<Json> substitute(Json doc, const std::map<std::string, std::string>& values);

// Checks the substituted document and writes the source that defines
// context::generated::config_record() and package_info().
// expect_version: when set, the configured versions must equal it.
common::Result<std::string> config_source(const Json& app,
                                          const std::optional<std::string>& expect_version);

}  // namespace gen
