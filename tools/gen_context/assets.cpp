#include "assets.h"

#include <brotli/encode.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <system_error>

#include "common/text.h"
#include "text.h"

namespace gen {
namespace {

using common::make_error;
using common::Result;

bool starts_with_ci(const std::string& s, std::size_t at, std::string_view word) {
  if (at > s.size() || s.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (common::ascii_lower(s[at + i]) != word[i]) return false;
  }
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::size_t find_ci(const std::string& s, std::string_view word, std::size_t from) {
  for (std::size_t i = from; i + word.size() <= s.size(); ++i) {
    if (starts_with_ci(s, i, word)) return i;
  }
  return std::string::npos;
}

// Attributes of a start tag beginning after its name at `pos`; `pos` ends after the ">".
std::map<std::string, std::string> read_attributes(const std::string& s, std::size_t& pos) {
  std::map<std::string, std::string> attrs;
  while (pos < s.size()) {
    while (pos < s.size() && (is_space(s[pos]) || s[pos] == '/')) ++pos;
    if (pos >= s.size()) break;
    if (s[pos] == '>') {
      ++pos;
      break;
    }
    std::string name;
    while (pos < s.size() && !is_space(s[pos]) && s[pos] != '=' && s[pos] != '>' && s[pos] != '/') {
      name += common::ascii_lower(s[pos++]);
    }
    while (pos < s.size() && is_space(s[pos])) ++pos;
    std::string value;
    if (pos < s.size() && s[pos] == '=') {
      ++pos;
      while (pos < s.size() && is_space(s[pos])) ++pos;
      if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
        char quote = s[pos++];
        std::size_t end = s.find(quote, pos);
        if (end == std::string::npos) end = s.size();
        value = s.substr(pos, end - pos);
        pos = end == s.size() ? end : end + 1;
      } else {
        while (pos < s.size() && !is_space(s[pos]) && s[pos] != '>') value += s[pos++];
      }
    }
    if (!name.empty() && !attrs.count(name)) attrs[name] = value;
  }
  return attrs;
}

// "/assets/x.js", "./assets/x.js" or "assets/x.js" from a page at the root, as an asset key.
std::string key_of_reference(std::string ref) {
  ref = ref.substr(0, ref.find_first_of("?#"));
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= ref.size()) {
    std::size_t slash = ref.find('/', start);
    std::string part =
        ref.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  std::string key;
  for (const std::string& p : parts) key += "/" + p;
  return key.empty() ? "/" : key;
}

Result<std::string> brotli(const std::string& plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  if (size == 0) size = plain.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const uint8_t*>(plain.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    return make_error("Brotli compression failed");
  }
  out.resize(size);
  return out;
}

bool ends_with(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

PageScripts scan_scripts(const std::string& html) {
  PageScripts out;
  std::size_t pos = 0;
  while (pos < html.size()) {
    std::size_t lt = html.find('<', pos);
    if (lt == std::string::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      std::size_t end = html.find("-->", lt + 4);
      pos = end == std::string::npos ? html.size() : end + 3;
      continue;
    }
    if (!starts_with_ci(html, lt + 1, "script") || lt + 7 >= html.size() ||
        !(is_space(html[lt + 7]) || html[lt + 7] == '>' || html[lt + 7] == '/')) {
      pos = lt + 1;
      continue;
    }
    pos = lt + 7;
    auto attrs = read_attributes(html, pos);
    std::size_t close = find_ci(html, "</script", pos);
    std::size_t body_end = close == std::string::npos ? html.size() : close;
    auto src = attrs.find("src");
    if (src != attrs.end()) {
      std::string type = common::ascii_lower(attrs.count("type") ? attrs["type"] : "");
      if (type == "module") out.module_sources.push_back(src->second);
    } else if (body_end > pos) {
      out.inline_scripts.push_back(html.substr(pos, body_end - pos));
    }
    pos = close == std::string::npos ? html.size() : close + 8;
  }
  return out;
}

Result<AssetsOutput> assets_source(const std::filesystem::path& dist) {
  AssetsOutput result;
  std::error_code ec;
  if (!std::filesystem::is_directory(dist, ec)) {
    return make_error("the page directory " + dist.string() +
                      " does not exist: build the page first (target ui_dist)");
  }
  std::map<std::string, std::string> files;  // key -> plain bytes, in byte order
  result.inputs.push_back(dist);
  for (auto it = std::filesystem::recursive_directory_iterator(dist, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) {
      result.inputs.push_back(it->path());
      continue;
    }
    if (!it->is_regular_file(ec)) continue;
    std::string key = "/" + std::filesystem::relative(it->path(), dist, ec).generic_string();
    auto bytes = read_file(it->path());
    if (!bytes) return make_error(bytes.error());
    files[key] = std::move(bytes).value();
    result.inputs.push_back(it->path());
  }
  if (ec) return make_error("cannot list " + dist.string() + ": " + ec.message());
  auto index = files.find("/index.html");
  if (index == files.end())
    return make_error("the page directory " + dist.string() + " has no index.html");

  // The bundle that the launcher document loads gets its digest into every page's policy.
  std::vector<std::string> script_digests;
  for (const std::string& src : scan_scripts(index->second).module_sources) {
    std::string key = key_of_reference(src);
    auto bundle = files.find(key);
    if (bundle == files.end()) {
      return make_error("index.html loads the module script \"" + src + "\", which is not in " +
                        dist.string());
    }
    script_digests.push_back(csp_sha256(bundle->second));
  }

  std::ostringstream o;
  o << "// Generated by gen_context from the page directory. Do not edit.\n"
       "#include \"context/generated.h\"\n\nnamespace context::generated {\nnamespace {\n\n";
  std::size_t n = 0;
  std::ostringstream table, pages;
  std::size_t page_count = 0;
  for (const auto& [key, plain] : files) {
    auto packed = brotli(plain);
    if (!packed) return make_error(key + ": " + packed.error());
    o << "constexpr char kAsset" << n << "[] =\n    " << cpp_literal(packed.value()) << ";\n";
    table << "    {" << cpp_literal(key) << ", std::string_view(kAsset" << n << ", "
          << packed.value().size() << "u), " << plain.size() << "u},\n";
    if (ends_with(key, ".html")) {
      // Inline scripts of a page are allowed by their digests; the launcher has none.
      auto inline_scripts = scan_scripts(plain).inline_scripts;
      if (!inline_scripts.empty()) {
        o << "constexpr std::string_view kPage" << page_count << "[] = {";
        for (const std::string& s : inline_scripts) o << cpp_literal(csp_sha256(s)) << ", ";
        o << "};\n";
      }
      pages << "    {" << cpp_literal(key) << ", {"
            << (inline_scripts.empty() ? std::string("nullptr")
                                       : "kPage" + std::to_string(page_count))
            << ", " << inline_scripts.size() << "}},\n";
      ++page_count;
    }
    ++n;
  }
  o << "\nconstexpr Asset kAssetTable[] = {\n" << table.str() << "};\n";
  if (page_count) o << "constexpr PageDigests kPageTable[] = {\n" << pages.str() << "};\n";
  if (!script_digests.empty()) {
    o << "constexpr std::string_view kScriptDigestTable[] = {";
    for (const std::string& d : script_digests) o << cpp_literal(d) << ", ";
    o << "};\n";
  }
  o << "\n}  // namespace\n\n"
    << "extern const Span<Asset> kAssets = {kAssetTable, " << files.size() << "};\n"
    << "extern const Span<std::string_view> kScriptDigests = "
    << (script_digests.empty()
            ? std::string("{nullptr, 0}")
            : "{kScriptDigestTable, " + std::to_string(script_digests.size()) + "}")
    << ";\n"
    << "extern const Span<PageDigests> kPageDigests = "
    << (page_count ? "{kPageTable, " + std::to_string(page_count) + "}"
                   : std::string("{nullptr, 0}"))
    << ";\n\n}  // namespace context::generated\n";
  result.source = o.str();
  return result;
}

}  // namespace gen
