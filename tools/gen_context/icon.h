#pragma once
// The default window icon, decoded at build time.
#include <filesystem>
#include <string>

#include "common/result.h"

namespace gen {

// Source defining kDefaultIconRgba from a 32 x 32 PNG.
common::Result<std::string> icon_source(const std::filesystem::path& png);

}  // namespace gen
