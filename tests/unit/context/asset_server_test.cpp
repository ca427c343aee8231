/*
 * Tests serve_asset, which resolves a request path against an AssetSource, either the generated
 * embedded table built from the fixture or the in-memory MemoryAssets below, and answers with a
 * body, a content type and, for HTML, a Content-Security-Policy header. Paths are percent-decoded
 * and tried as given, with ".html" and with "/index.html". Anything still unresolved gets the
 * launcher document /index.html with status 200, or status 500 when there is none. The policy
 * header is the configured csp plus the page's digests and fresh nonces. Brotli-compressed entries
 * built here show that damaged table entries count as missing.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "context/embedded_assets.h"
#include "fixture.h"
#include "webshell/asset_protocol.h"

namespace {

using webshell::AssetResponse;

// Returns the value of the first header whose name matches exactly, case included, or nullopt, so
// tests can compare both a present value and its absence against one optional.
std::optional<std::string> header(const AssetResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return std::nullopt;
}

// Path relative to dist: tests prefix "/" to form the table key and "dist/" to find the fixture
// file on disk.
const std::string kBundle = "assets/index-Fx7rQ2aB.js";
// Content-security-policy sources of the fixture's bundle and of the inline script of about.html,
// computed apart from the code under test (openssl dgst -sha256 -binary | base64).
const std::string kBundleDigest = "'sha256-dAfDv3LpNakwrrtOhmpUqQP0j+/reIb4bl7b93FOlAs='";
const std::string kAboutScriptDigest = "'sha256-+4JpNu9meJ+A7RgITjn5WFpDpbazK8JT/DIAlHaugM8='";

// Readable test names from a path: "/vite%2Esvg" -> "3_vite_2Esvg".
std::string name_of(std::size_t index, const std::string& path) {
  // The index prefix keeps every name non-empty and distinct; for example the empty path at index
  // 0 becomes "0_", which gtest accepts.
  std::string out = std::to_string(index) + "_";
  // The cast to unsigned char keeps isalnum defined for bytes above 0x7F.
  for (char c : path) out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return out;
}

// ---- The asset server over the generated table ----

struct Request {
  const char* path;
  const char* served;  // fixture file whose bytes come back
  const char* mime;
  // Whether a Content-Security-Policy header is expected; in the table below only text/html
  // responses carry one.
  bool policy;
};

// Lets gtest print a failing parameter as its path instead of a raw byte dump of the struct.
void PrintTo(const Request& r, std::ostream* os) { *os << '"' << r.path << '"'; }

class ServeFixture : public ::testing::TestWithParam<Request> {};

// Serves each request from the generated table with the security settings read from the fixture's
// configuration.
TEST_P(ServeFixture, AnswersFromTheTable) {
  const Request& req = GetParam();
  const webshell::Context& c = fixture_context();
  AssetResponse r = webshell::serve_asset(*c.assets, c.config.security, req.path);
  EXPECT_EQ(r.status, 200);
  // The body must equal the file on disk byte for byte, so the table's decompression has to
  // restore the exact bytes.
  EXPECT_EQ(r.body, fixture_file(std::string("dist/") + req.served));
  EXPECT_EQ(r.mime, req.mime);
  EXPECT_EQ(header(r, "Content-Type"), std::optional<std::string>(req.mime));
  // Only presence is checked here; the full header text is checked in
  // LauncherPolicyAllowsOwnOriginAndTheBundleDigest.
  EXPECT_EQ(header(r, "Content-Security-Policy").has_value(), req.policy);
}

// The empty path, "/" and both spellings of index.html all map to the launcher, and unknown files
// get the launcher with 200 rather than a not-found status.
INSTANTIATE_TEST_SUITE_P(
    Requests, ServeFixture,
    ::testing::Values(
        Request{"", "index.html", "text/html", true}, Request{"/", "index.html", "text/html", true},
        Request{"index.html", "index.html", "text/html", true},
        Request{"/index.html", "index.html", "text/html", true},
        Request{"/assets/index-Fx7rQ2aB.js", "assets/index-Fx7rQ2aB.js", "text/javascript", false},
        Request{"/assets/index-Fx7rQ2aB.css", "assets/index-Fx7rQ2aB.css", "text/css", false},
        Request{"/assets/logo-Fx7rQ2aB.png", "assets/logo-Fx7rQ2aB.png", "image/png", false},
        Request{"/vite.svg", "vite.svg", "image/svg+xml", false},
        // An unknown file at the root, and the assets folder itself: the launcher document.
        Request{"/favicon.ico", "index.html", "text/html", true},
        Request{"/assets/", "index.html", "text/html", true},
        Request{"/assets/missing.css", "index.html", "text/html", true},
        // The "." of the favicon escaped.
        Request{"/vite%2Esvg", "vite.svg", "image/svg+xml", false},
        Request{"/vite%2esvg", "vite.svg", "image/svg+xml", false},
        // The ".html" and "/index.html" tries.
        Request{"/about", "about.html", "text/html", true},
        Request{"/docs", "docs/index.html", "text/html", true},
        Request{"/docs/", "docs/index.html", "text/html", true}),
    [](const ::testing::TestParamInfo<Request>& info) {
      // Names come from the path, so "/vite%2Esvg" and "/vite%2esvg" stay distinct and readable in
      // the test list.
      return name_of(info.index, info.param.path);
    });

TEST(ServeFixture, LauncherPolicyAllowsOwnOriginAndTheBundleDigest) {
  const webshell::Context& c = fixture_context();
  AssetResponse r = webshell::serve_asset(*c.assets, c.config.security, "");
  EXPECT_EQ(header(r, "Content-Security-Policy"),
            std::optional<std::string>("http://** https://**; script-src 'self' " + kBundleDigest));
}

// about.html lists the bundle digest first and its inline script digest second; the leading slash
// of the key is optional, and index.html lists only the bundle.
TEST(ServeFixture, PageDigestsFollowTheBundleDigest) {
  const webshell::Context& c = fixture_context();
  EXPECT_EQ(c.assets->csp_hashes("/about.html"),
            (std::vector<std::string>{kBundleDigest, kAboutScriptDigest}));
  EXPECT_EQ(c.assets->csp_hashes("about.html"), c.assets->csp_hashes("/about.html"));
  EXPECT_EQ(c.assets->csp_hashes("/index.html"), std::vector<std::string>{kBundleDigest});
}

// The digest reads 53 characters: 8 for "'sha256-", 44 Base64 characters for a 32-byte hash, and 1
// for the closing quote.
TEST(ServeFixture, DigestIsTheSha256OfThePlainBundle) {
  const webshell::Context& c = fixture_context();
  std::optional<std::string> bundle = c.assets->get("/" + kBundle);
  ASSERT_TRUE(bundle);
  EXPECT_EQ(*bundle, fixture_file("dist/" + kBundle));
  std::string digest = c.assets->csp_hashes("/index.html").at(0);
  EXPECT_EQ(digest, kBundleDigest);
  EXPECT_EQ(digest.size(), 53u);
}

// iter yields each key with its compressed bytes, while get decompresses; because every key starts
// with "/", "dist" + key names the fixture file.
TEST(ServeFixture, TableHoldsEveryFileCompressedUnderItsAbsolutePath) {
  const webshell::Context& c = fixture_context();
  std::set<std::string> keys;
  for (const auto& [key, packed] : c.assets->iter()) {
    keys.emplace(key);
    std::optional<std::string> plain = c.assets->get(key);
    ASSERT_TRUE(plain) << key;
    EXPECT_EQ(*plain, fixture_file("dist" + std::string(key))) << key;
    EXPECT_FALSE(packed.empty());
  }
  // Comparing whole sets proves the table holds exactly these seven entries and nothing more.
  EXPECT_EQ(keys, (std::set<std::string>{"/about.html", "/assets/index-Fx7rQ2aB.css",
                                         "/assets/index-Fx7rQ2aB.js", "/assets/logo-Fx7rQ2aB.png",
                                         "/docs/index.html", "/index.html", "/vite.svg"}));
  // Relative keys are made absolute; lookups are exact.
  EXPECT_TRUE(c.assets->get("vite.svg"));
  // Lookups are case-sensitive.
  EXPECT_FALSE(c.assets->get("/VITE.svg"));
  // A directory name is not a key, even though files under it exist.
  EXPECT_FALSE(c.assets->get("/assets"));
}

// ---- Damaged entries ----

std::string brotli(const std::string& plain) {
  // BrotliEncoderMaxCompressedSize gives an upper bound for the output buffer; the encoder writes
  // the real length back into size, and resize trims to it.
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
  std::string out(size, '\0');
  BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                        reinterpret_cast<const uint8_t*>(plain.data()), &size,
                        reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// Four entries: a truncated stream, bytes that are not Brotli, a good entry, and a good entry
// whose recorded size is one byte short of its decompressed length. Only the good entry decodes.
TEST(EmbeddedAssets, EntryThatDoesNotDecompressCountsAsMissing) {
  const std::string plain = "<!DOCTYPE html><p>fallback</p>";
  const std::string good = brotli(plain);
  // Half the compressed stream, so the decoder runs out of input before the end.
  const std::string cut = good.substr(0, good.size() / 2);
  const std::string noise = "\x8b\x02\x80not brotli at all";
  using context::generated::Asset;
  const Asset table[] = {
      {"/a.html", cut, plain.size()},
      {"/b.html", noise, plain.size()},
      {"/index.html", good, plain.size()},
      {"/short.html", good, plain.size() - 1},  // more bytes than the table records
  };
  // Builds the table reader over the four entries, with its other two arguments empty.
  context::EmbeddedAssets assets({table, 4}, {}, {});
  EXPECT_EQ(assets.get("/index.html"), std::optional<std::string>(plain));
  EXPECT_FALSE(assets.get("/a.html"));
  EXPECT_FALSE(assets.get("/b.html"));
  EXPECT_FALSE(assets.get("/short.html"));

  // The server then falls back to the launcher document.
  AssetResponse r = webshell::serve_asset(assets, webshell::SecurityConfig{}, "/a.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, plain);
}

// ---- Policy and content types over pages of our own ----

using Files = std::map<std::string, std::string>;

// AssetSource over a plain map, so tests can choose exact page bytes and digests without the
// generated table. get makes the key absolute and looks it up exactly, iter is empty, and
// csp_hashes returns the same digest list for every path.
class MemoryAssets : public webshell::AssetSource {
 public:
  explicit MemoryAssets(Files files, std::vector<std::string> digests = {})
      : files_(std::move(files)), digests_(std::move(digests)) {}
  std::optional<std::string> get(std::string_view key) const override {
    // The empty key becomes "/"; key[0] is read only when the key is not empty.
    std::string k = !key.empty() && key[0] == '/' ? std::string(key) : "/" + std::string(key);
    auto it = files_.find(k);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::pair<std::string_view, std::string_view>> iter() const override { return {}; }
  std::vector<std::string> csp_hashes(std::string_view) const override { return digests_; }

 private:
  std::map<std::string, std::string> files_;
  std::vector<std::string> digests_;
};

// Default SecurityConfig with only csp set; nullopt means no policy is configured, which yields no
// header at all (case no_policy_configured).
webshell::SecurityConfig policy(std::optional<std::string> csp) {
  webshell::SecurityConfig s;
  s.csp = std::move(csp);
  return s;
}

// Digest handed to MemoryAssets; the tests expect it copied into the header text unchanged.
const std::string kDigest = "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='";

struct PolicyCase {
  // Becomes the test name, so it holds only identifier characters.
  const char* name;
  std::optional<std::string> csp;
  std::vector<std::string> digests;
  std::optional<std::string> expected;  // the header; none when absent
};

void PrintTo(const PolicyCase& p, std::ostream* os) { *os << p.name; }

class Policy : public ::testing::TestWithParam<PolicyCase> {};

// The page has no nonce tokens, so only the digests can be added to the configured text.
TEST_P(Policy, Text) {
  const PolicyCase& p = GetParam();
  MemoryAssets assets(Files{{"/index.html", "<!DOCTYPE html><p>x</p>"}}, p.digests);
  AssetResponse r = webshell::serve_asset(assets, policy(p.csp), "/");
  EXPECT_EQ(header(r, "Content-Security-Policy"), p.expected);
}

// With no digests and no nonces the text is kept as is. An existing script-src keeps its sources
// and gains the digests after them, in list order. Blanks are trimmed, runs of spaces collapse and
// empty directives are dropped, so "  img-src  *  ;; " becomes "img-src *" before script-src is
// appended.
INSTANTIATE_TEST_SUITE_P(
    Cases, Policy,
    ::testing::Values(PolicyCase{"launcher",
                                 "http://** https://**",
                                 {kDigest},
                                 "http://** https://**; script-src 'self' " + kDigest},
                      PolicyCase{
                          "no_digest_no_nonce", "http://** https://**", {}, "http://** https://**"},
                      PolicyCase{"existing_script_src_keeps_its_sources",
                                 "default-src 'none'; script-src https://cdn.example 'self'",
                                 {kDigest, "'sha256-b'"},
                                 "default-src 'none'; script-src https://cdn.example 'self' " +
                                     kDigest + " 'sha256-b'"},
                      PolicyCase{"blanks_and_empty_directives",
                                 "  img-src  *  ;; ",
                                 {kDigest},
                                 "img-src *; script-src 'self' " + kDigest},
                      PolicyCase{"no_policy_configured", std::nullopt, {kDigest}, std::nullopt}),
    [](const ::testing::TestParamInfo<PolicyCase>& info) { return std::string(info.param.name); });

// Each nonce token is replaced with its own nonce, so the two script tokens differ. script-src
// lists the script nonces in page order and then the digests, while style-src gets only the style
// nonce.
TEST(Policy, NonceTokensBecomeFreshNoncesListedInOrder) {
  const std::string page =
      "<!DOCTYPE html><script nonce=\"__WEBSHELL_SCRIPT_NONCE__\"></script>"
      "<style nonce=\"__WEBSHELL_STYLE_NONCE__\"></style>"
      "<script nonce=\"__WEBSHELL_SCRIPT_NONCE__\"></script>";
  MemoryAssets assets(Files{{"/index.html", page}}, {kDigest});
  AssetResponse first = webshell::serve_asset(assets, policy("http://** https://**"), "");
  AssetResponse second = webshell::serve_asset(assets, policy("http://** https://**"), "");

  std::smatch m;
  const std::regex body_shape(
      "<!DOCTYPE html><script nonce=\"([0-9]+)\"></script><style nonce=\"([0-9]+)\"></style>"
      "<script nonce=\"([0-9]+)\"></script>");
  ASSERT_TRUE(std::regex_match(first.body, m, body_shape)) << first.body;
  // Groups 1 to 3 follow the page order: first script, style, second script.
  const std::string s1 = m[1], st = m[2], s2 = m[3];
  EXPECT_NE(s1, s2);
  EXPECT_EQ(header(first, "Content-Security-Policy"),
            std::optional<std::string>("http://** https://**; script-src 'self' 'nonce-" + s1 +
                                       "' 'nonce-" + s2 + "' " + kDigest +
                                       "; style-src 'self' 'nonce-" + st + "'"));
  // Two serves of the same page differ, so nonces are drawn fresh for each response.
  EXPECT_NE(first.body, second.body);
  // Each nonce is a 64-bit number written in decimal.
  for (const std::string& n : {s1, st, s2}) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, and stoull throws on anything
    // beyond the unsigned long long range.
    EXPECT_LE(n.size(), 20u);
    EXPECT_NO_THROW((void)std::stoull(n));
  }
}

// With both additions switched off, the digests are ignored and the nonce token stays literally in
// the body.
TEST(Policy, AdditionsSwitchedOffLeaveTheConfiguredText) {
  webshell::SecurityConfig s = policy("default-src 'self'");
  s.allow_script_additions = false;
  s.allow_style_additions = false;
  MemoryAssets assets(Files{{"/index.html", "<!DOCTYPE html>__WEBSHELL_SCRIPT_NONCE__"}},
                      {kDigest});
  AssetResponse r = webshell::serve_asset(assets, s, "");
  EXPECT_EQ(header(r, "Content-Security-Policy"), std::optional<std::string>("default-src 'self'"));
  EXPECT_EQ(r.body, "<!DOCTYPE html>__WEBSHELL_SCRIPT_NONCE__");
}

// The invalid sequences, a lone byte after "caf" and a four-byte sequence cut short at the end,
// each become one replacement character, while the complete three-byte sequence passes through
// unchanged.
TEST(Policy, HtmlBytesAreServedAsUtf8WithInvalidSequencesReplaced) {
  MemoryAssets assets(Files{{"/index.html", "<!DOCTYPE html>caf\xE9 \xE2\x82\xAC \xF0\x9F\x98"}});
  AssetResponse r = webshell::serve_asset(assets, policy("a b"), "");
  EXPECT_EQ(r.body, "<!DOCTYPE html>caf\xEF\xBF\xBD \xE2\x82\xAC \xEF\xBF\xBD");
}

// "%FF" decodes to a byte that is invalid UTF-8 and becomes U+FFFD, matching the key. "%20"
// decodes to a space, while a "%" without two hex digits stays literal. "/%zz" therefore matches
// nothing and falls back to the launcher.
TEST(Paths, PercentEscapesDecodeWithInvalidUtf8Replaced) {
  MemoryAssets assets(Files{{"/index.html", "<!DOCTYPE html>launcher"},
                            {"/\xEF\xBF\xBD.txt", "replacement"},
                            {"/a b/c%.txt", "space and lone percent"}});
  const webshell::SecurityConfig s;
  EXPECT_EQ(webshell::serve_asset(assets, s, "/%FF.txt").body, "replacement");
  EXPECT_EQ(webshell::serve_asset(assets, s, "/a%20b/c%.txt").body, "space and lone percent");
  EXPECT_EQ(webshell::serve_asset(assets, s, "/%zz").body, "<!DOCTYPE html>launcher");
}

// Without /index.html there is nothing to fall back to, so the answer is 500 with an empty body.
TEST(Paths, NoLauncherDocumentIsStatus500) {
  MemoryAssets assets(Files{{"/app.css", "a{}"}});
  AssetResponse r = webshell::serve_asset(assets, webshell::SecurityConfig{}, "/missing");
  EXPECT_EQ(r.status, 500);
  EXPECT_TRUE(r.body.empty());
}

struct TypeCase {
  const char* path;
  // A std::string rather than a char pointer, so byte strings written with the s suffix keep their
  // embedded NULs.
  std::string bytes;
  const char* mime;
};

void PrintTo(const TypeCase& t, std::ostream* os) { *os << '"' << t.path << '"'; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// Every case also stores /index.html; the body check first proves the file itself was served and
// not the launcher fallback.
TEST_P(ContentType, FromSvgRuleBytesOrExtension) {
  const TypeCase& t = GetParam();
  MemoryAssets assets(Files{{"/index.html", "<!DOCTYPE html>"}, {t.path, t.bytes}});
  AssetResponse r = webshell::serve_asset(assets, webshell::SecurityConfig{}, t.path);
  ASSERT_EQ(r.body, t.bytes);
  EXPECT_EQ(r.mime, t.mime);
  EXPECT_EQ(header(r, "Content-Type"), std::optional<std::string>(t.mime));
}

using namespace std::string_literals;
// The precedence is a ".svg" name first, then the leading bytes, then the extension table, and
// "text/html" otherwise. Extensions match case-sensitively, so "/upper.CSS" falls through to
// "text/html".
INSTANTIATE_TEST_SUITE_P(
    Table, ContentType,
    ::testing::Values(
        // ".svg" by name, whatever the bytes.
        TypeCase{"/logo.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
        // Bytes win over the extension.
        TypeCase{"/page.txt", "  <!doctype html><p>", "text/html"},
        TypeCase{"/x.css", "<html lang=en>", "text/html"},
        TypeCase{"/logo.bin", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
        TypeCase{"/photo", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, "image/jpeg"},
        TypeCase{"/anim.js", "GIF89a\x01\0\x01\0"s, "image/gif"},
        TypeCase{"/img.dat", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        TypeCase{"/favicon.ico", "\0\0\1\0\1\0\x10\x10"s, "image/vnd.microsoft.icon"},
        TypeCase{"/doc", "%PDF-1.7\n", "application/pdf"},
        TypeCase{"/f.woff", "wOFF\0\1\0\0"s, "font/woff"},
        TypeCase{"/f.woff2", "wOF2\0\1\0\0"s, "font/woff2"},
        TypeCase{"/m.wasm", "\0asm\1\0\0\0"s, "application/wasm"},
        // Plain text shows no type: the extension decides.
        TypeCase{"/app.css", ":root{color:red}", "text/css"},
        TypeCase{"/theme.less", "@a: 1;", "text/css"},
        TypeCase{"/theme.sass", "a\n  b: c", "text/css"},
        TypeCase{"/theme.styl", "a\n  b c", "text/css"},
        TypeCase{"/app.js", "export const a = 1;", "text/javascript"},
        TypeCase{"/app.mjs", "export {};", "text/javascript"},
        TypeCase{"/data.json", "{\"a\":1}", "application/json"},
        TypeCase{"/notes.txt", "hello", "text/plain"},
        TypeCase{"/plain.ico", "not an icon", "image/vnd.microsoft.icon"},
        TypeCase{"/page.html", "hello", "text/html"},
        // Any other extension, or none, is "text/html".
        TypeCase{"/readme.md", "# title", "text/html"}, TypeCase{"/LICENSE", "MIT", "text/html"},
        TypeCase{"/upper.CSS", "a{}", "text/html"},
        // A tag name only counts when a blank or ">" follows it.
        TypeCase{"/a.js", "<abbr>x</abbr>", "text/javascript"}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
      // Same path-based naming as the Requests suite.
      return name_of(info.index, info.param.path);
    });

}  // namespace
