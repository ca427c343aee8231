/*
 * Answers one request of the asset scheme from an in-memory asset source. serve_asset normalizes
 * the path and looks the asset up, falling back to index.html. For HTML it rewrites the configured
 * Content-Security-Policy: parse_policy splits it and replace_nonces swaps body tokens for random
 * numbers. add_sources then lists those nonces and the asset's digests, and write_policy joins the
 * policy again. The type comes from a .svg path, then from the body's leading bytes, then from the
 * extension.
 */
#include "webshell/asset_protocol.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <random>

#include "common/text.h"
#include "common/utf8.h"

namespace webshell {
namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The loop retries because getrandom may return fewer bytes than asked, or fail with EINTR. Any
// other failure instead takes the whole value from std::random_device.
std::uint64_t random_u64() {
  std::uint64_t value = 0;
  auto* p = reinterpret_cast<unsigned char*>(&value);
  std::size_t got = 0;
  while (got < sizeof value) {
    ssize_t n = getrandom(p + got, sizeof value - got, 0);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR) {
      std::random_device device("/dev/urandom");  // kernels without getrandom
      std::uniform_int_distribution<std::uint64_t> all;
      return all(device);
    }
  }
  return value;
}

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Parts are split on ';' and trimmed, and tokens are split on single spaces. Empty tokens and
// empty parts are skipped, and directives with the same name are all kept. For example,
// "default-src 'self' ; img-src * data:" gives default-src ['self'] and img-src ['*', 'data:'].
std::vector<Directive> parse_policy(std::string_view text) {
  std::vector<Directive> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t semi = text.find(';', start);
    std::string_view part =
        text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start);
    while (!part.empty() && is_blank(part.front())) part.remove_prefix(1);
    while (!part.empty() && is_blank(part.back())) part.remove_suffix(1);
    Directive d;
    std::size_t t = 0;
    while (t <= part.size() && !part.empty()) {
      std::size_t blank = part.find(' ', t);
      std::string_view token =
          part.substr(t, blank == std::string_view::npos ? std::string_view::npos : blank - t);
      if (!token.empty()) {
        if (d.name.empty())
          d.name = std::string(token);
        else
          d.sources.emplace_back(token);
      }
      if (blank == std::string_view::npos) break;
      t = blank + 1;
    }
    if (!d.name.empty()) out.push_back(std::move(d));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  return out;
}

// Replaces each token by a fresh random number; returns the matching "'nonce-N'" sources.
std::vector<std::string> replace_nonces(std::string& text, std::string_view token) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = text.find(token, pos)) != std::string::npos) {
    std::string n = std::to_string(random_u64());
    text.replace(pos, token.size(), n);
    nonces.push_back("'nonce-" + n + "'");
    // Skipping past the number just inserted keeps it from being searched again. Each occurrence
    // gets its own nonce.
    pos += n.size();
  }
  return nonces;
}

void add_sources(std::vector<Directive>& policy, const char* name,
                 const std::vector<std::string>& nonces, const std::vector<std::string>& digests) {
  if (nonces.empty() && digests.empty()) return;
  Directive* d = nullptr;
  // Only the first directive with this name is extended; when there is none, one is appended at
  // the end.
  for (Directive& existing : policy) {
    if (existing.name == name) {
      d = &existing;
      break;
    }
  }
  if (!d) {
    policy.push_back(Directive{name, {}});
    d = &policy.back();
  }
  // 'self' is added once if missing, so the scheme's own files stay allowed beside the added
  // nonces and digests.
  bool has_self = false;
  for (const std::string& s : d->sources) has_self = has_self || s == "'self'";
  if (!has_self) d->sources.emplace_back("'self'");
  d->sources.insert(d->sources.end(), nonces.begin(), nonces.end());
  d->sources.insert(d->sources.end(), digests.begin(), digests.end());
}

std::string write_policy(const std::vector<Directive>& policy) {
  std::string out;
  for (const Directive& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const std::string& s : d.sources) out += " " + s;
  }
  return out;
}

bool has_prefix(std::string_view b, std::string_view sig, std::size_t at = 0) {
  return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig;
}

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// An HTML document by its first tag, after leading blanks, as browsers sniff it.
bool looks_like_html(std::string_view b) {
  static constexpr std::string_view kTags[] = {"<!DOCTYPE HTML",
                                               "<HTML",
                                               "<HEAD",
                                               "<SCRIPT",
                                               "<IFRAME",
                                               "<H1",
                                               "<DIV",
                                               "<FONT",
                                               "<TABLE",
                                               "<A",
                                               "<STYLE",
                                               "<TITLE",
                                               "<B",
                                               "<BODY",
                                               "<BR",
                                               "<P",
                                               "<!--"};
  std::size_t i = 0;
  while (i < b.size() && (is_blank(b[i]))) ++i;
  for (std::string_view tag : kTags) {
    // Each tag must be followed by one more byte, a space or '>', so "<P>" matches but "<PRE>"
    // does not. Body letters are upper-cased, so "  <html>" matches "<HTML" after two blanks are
    // skipped.
    if (b.size() < i + tag.size() + 1) continue;
    bool same = true;
    for (std::size_t k = 0; k < tag.size() && same; ++k) same = ascii_upper(b[i + k]) == tag[k];
    char after = b[i + tag.size()];
    if (same && (after == ' ' || after == '>')) return true;
  }
  return false;
}

// The type that the bytes show; nothing for plain text or anything unknown.
std::optional<std::string> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  struct Signature {
    std::string_view bytes;
    std::size_t at;
    const char* mime;
  };
  static constexpr Signature kSignatures[] = {
      {"\x89PNG\r\n\x1A\n"sv, 0, "image/png"},
      {"\xFF\xD8\xFF"sv, 0, "image/jpeg"},
      {"GIF87a"sv, 0, "image/gif"},
      {"GIF89a"sv, 0, "image/gif"},
      {"\x00\x00\x01\x00"sv, 0, "image/vnd.microsoft.icon"},
      {"ftypavif"sv, 4, "image/avif"},
      {"%PDF-"sv, 0, "application/pdf"},
      {"%!PS-Adobe-"sv, 0, "application/postscript"},
      {"wOFF"sv, 0, "font/woff"},
      {"wOF2"sv, 0, "font/woff2"},
      {"OTTO"sv, 0, "font/otf"},
      {"\x00\x01\x00\x00"sv, 0, "font/ttf"},
      {"\x00"
       "asm"sv,
       0, "application/wasm"},
      {"\x1F\x8B\x08"sv, 0, "application/gzip"},
      {"PK\x03\x04"sv, 0, "application/zip"},
      {"OggS\x00"sv, 0, "application/ogg"},
      {"\x1A\x45\xDF\xA3"sv, 0, "video/webm"},
      {"ID3"sv, 0, "audio/mpeg"},
      {"ftyp"sv, 4, "video/mp4"},
  };
  // RIFF types need a second check at offset 8, so they are tested before the table.
  if (has_prefix(b, "RIFF") && has_prefix(b, "WEBPVP", 8)) return "image/webp";
  if (has_prefix(b, "RIFF") && has_prefix(b, "WAVE", 8)) return "audio/wav";
  // The first match wins. "ftypavif" at offset 4 is tested before the shorter "ftyp", so AVIF is
  // not reported as video/mp4.
  for (const Signature& s : kSignatures) {
    if (has_prefix(b, s.bytes, s.at)) return std::string(s.mime);
  }
  if (has_prefix(b, "BM") && b.size() >= 14) return "image/bmp";
  if (looks_like_html(b)) return "text/html";
  return std::nullopt;
}

std::string type_by_extension(std::string_view path) {
  // The extension is whatever follows the last '.' anywhere in the path, so "v1.2/app" gives
  // "2/app". That case, a path with no dot, and any unlisted extension all give text/html.
  std::size_t dot = path.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  if (ext == "html") return "text/html";
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "txt") return "text/plain";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  return "text/html";
}

}  // namespace

AssetResponse serve_asset(const AssetSource& assets, const SecurityConfig& security,
                          std::string_view request_path) {
  // One trailing slash is removed before decoding, and one leading slash after it. So "/" becomes
  // empty and then "index.html".
  if (ends_with(request_path, "/")) request_path.remove_suffix(1);
  std::string path = common::to_valid_utf8(common::percent_decode(request_path));
  if (path.empty())
    path = "index.html";
  else if (path.front() == '/')
    path.erase(0, 1);

  // For "/docs/" the lookups run docs, docs.html, docs/index.html, then index.html. key ends as
  // the name actually found and decides the HTML handling and digests, while path still decides
  // the type.
  std::string key = path;
  std::optional<std::string> bytes = assets.get(key);
  for (const std::string& fallback :
       {path + ".html", path + "/index.html", std::string("index.html")}) {
    if (bytes) break;
    key = fallback;
    bytes = assets.get(key);
  }
  AssetResponse r;
  if (!bytes) {
    // When not even index.html exists, the answer is status 500 with an empty body. Content-Type
    // is set here because this return skips the insertion at the end.
    r.status = 500;
    r.mime = "text/plain";
    r.headers.emplace_back("Content-Type", r.mime);
    return r;
  }

  r.body = std::move(*bytes);
  if (ends_with(key, ".html")) {
    // The body is made valid UTF-8 before any tokens are replaced, and script tokens are replaced
    // before style tokens.
    r.body = common::to_valid_utf8(r.body);
    if (security.csp) {
      std::vector<Directive> policy = parse_policy(*security.csp);
      if (security.allow_script_additions) {
        add_sources(policy, "script-src", replace_nonces(r.body, kScriptNonceToken),
                    assets.csp_hashes(key));
      }
      if (security.allow_style_additions) {
        // Every digest of the table is a script digest: styles get nonces only.
        add_sources(policy, "style-src", replace_nonces(r.body, kStyleNonceToken), {});
      }
      r.headers.emplace_back("Content-Security-Policy", write_policy(policy));
    }
  }

  // For example, "docs" served from docs.html has no .svg ending and sniffs as text/html by its
  // body. Without a signature, the extension step also gives text/html because "docs" has no dot.
  if (ends_with(path, ".svg")) {
    r.mime = "image/svg+xml";
  } else if (auto sniffed = sniff(r.body)) {
    r.mime = std::move(*sniffed);
  } else {
    r.mime = type_by_extension(path);
  }
  // Content-Type is inserted ahead of any Content-Security-Policy header.
  r.headers.insert(r.headers.begin(), {"Content-Type", r.mime});
  return r;
}

}  // namespace webshell
