#pragma once
// The asset table as the asset server sees it: exact-key lookup over the build-time table,
// decompressed into a new buffer on every call; nothing is cached.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "context/generated.h"
#include "webshell/context.h"

namespace context {

class EmbeddedAssets : public webshell::AssetSource {
 public:
  // `assets` and `pages` sorted by key in byte order; the data must outlive the object.
  EmbeddedAssets(generated::Span<generated::Asset> assets,
                 generated::Span<std::string_view> script_digests,
                 generated::Span<generated::PageDigests> pages)
      : assets_(assets), script_digests_(script_digests), pages_(pages) {}

  void setup() override {}
  std::optional<std::string> get(std::string_view key) const override;
  std::vector<std::pair<std::string_view, std::string_view>> iter() const override;
  std::vector<std::string> csp_hashes(std::string_view html_key) const override;

 private:
  generated::Span<generated::Asset> assets_;
  generated::Span<std::string_view> script_digests_;
  generated::Span<generated::PageDigests> pages_;
};

}  // namespace context
