#pragma once
// The page files: Brotli-compressed asset table, script digests, page digests.
#include <filesystem>
#include <string>
#include <vector>

#include "common/result.h"

namespace gen {

struct AssetsOutput {
  std::string source;                         // defines kAssets, kScriptDigests, kPageDigests
  std::vector<std::filesystem::path> inputs;  // every file and folder read, for the depfile
};

common::Result<AssetsOutput> assets_source(const std::filesystem::path& dist);

// The module scripts (src) and inline scripts (text) of an HTML document, in document order.
struct PageScripts {
  std::vector<std::string> module_sources;
  std::vector<std::string> inline_scripts;
};
PageScripts scan_scripts(const std::string& html);

}  // namespace gen
