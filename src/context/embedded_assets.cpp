/*
 * Serves the build-time asset table by exact key. A lookup makes the key absolute, binary-searches
 * the sorted table and Brotli-decodes the stored bytes into a new string of the recorded size.
 * iter hands out keys with their still-compressed bytes. csp_hashes joins the digests shared by
 * every page with those of one page.
 */
#include "context/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>

namespace context {
namespace {

// Keys are stored with a leading slash, so "assets/a.js" and "/assets/a.js" find the same entry.
std::string absolute(std::string_view key) {
  if (!key.empty() && key.front() == '/') return std::string(key);
  return "/" + std::string(key);
}

template <typename T>
const T* find(generated::Span<T> table, std::string_view key) {
  // lower_bound needs the table sorted by key in byte order; the equality test then rejects the
  // nearest larger key that it lands on.
  const T* it = std::lower_bound(table.begin(), table.end(), key,
                                 [](const T& entry, std::string_view k) { return entry.key < k; });
  return it != table.end() && it->key == key ? it : nullptr;
}

}  // namespace

std::optional<std::string> EmbeddedAssets::get(std::string_view key) const {
  const generated::Asset* asset = find(assets_, absolute(key));
  if (!asset) return std::nullopt;
  std::string plain(asset->plain_size, '\0');
  std::size_t size = plain.size();
  // The one-shot decoder fails when the stream is damaged or would not fit the recorded size.
  BrotliDecoderResult r = BrotliDecoderDecompress(
      asset->brotli.size(), reinterpret_cast<const uint8_t*>(asset->brotli.data()), &size,
      reinterpret_cast<uint8_t*>(plain.data()));
  if (r != BROTLI_DECODER_RESULT_SUCCESS || size != plain.size()) return std::nullopt;
  return plain;
}

std::vector<std::pair<std::string_view, std::string_view>> EmbeddedAssets::iter() const {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  out.reserve(assets_.size);
  for (const generated::Asset& a : assets_) out.emplace_back(a.key, a.brotli);
  return out;
}

std::vector<std::string> EmbeddedAssets::csp_hashes(std::string_view html_key) const {
  std::vector<std::string> out(script_digests_.begin(), script_digests_.end());
  if (const generated::PageDigests* page = find(pages_, absolute(html_key))) {
    out.insert(out.end(), page->digests.begin(), page->digests.end());
  }
  return out;
}

}  // namespace context
