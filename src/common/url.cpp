/*
 * Parses URLs with a character-by-character state machine, resolving against an optional base, and
 * derives origins and serialized addresses from the result. parse_url cleans the input, then walks
 * the State values while collecting text in a buffer and filling a Parts record whose path is a
 * list of segments; finish joins those segments into the Url's single path string. Hosts go
 * through parse_host: bracketed text as IPv6, non-special schemes as opaque hosts, special schemes
 * as domains mapped through ICU's UTS #46 and then read as IPv4 when they end in a number.
 * Percent-encoding uses per-component sets decided by in_set.
 */
#include "common/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstddef>
#include <utility>
#include <vector>

#include "common/text.h"
#include "common/utf8.h"

namespace common {
namespace {

// at() returns this past either end, so each state gets one final step with kEof in which it
// closes its component.
constexpr int kEof = -1;

Error url_error(const char* what) { return make_error(std::string("invalid URL: ") + what); }

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

bool special_scheme(std::string_view s) {
  return s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp" || s == "file";
}

// ---- Percent-encoding ----

enum class EncodeSet { kC0Control, kFragment, kQuery, kSpecialQuery, kPath, kUserinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Bytes outside printable ASCII are encoded in every set; Query is widened by SpecialQuery, Path
  // adds to Query, and Userinfo adds to Path.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::kQuery:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::kSpecialQuery:
      return in_set(c, EncodeSet::kQuery) || c == '\'';
    case EncodeSet::kPath:
      return in_set(c, EncodeSet::kQuery) || c == '?' || c == '^' || c == '`' || c == '{' ||
             c == '}';
    case EncodeSet::kUserinfo:
      // The range "[" to "^" covers "[", "\", "]" and "^".
      return in_set(c, EncodeSet::kPath) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_encoded(std::string& out, char ch, EncodeSet set) {
  static const char kHex[] = "0123456789ABCDEF";
  auto c = static_cast<unsigned char>(ch);
  if (in_set(c, set)) {
    out += '%';
    // Byte 0xE9 becomes "%E9", always in upper-case hex.
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += ch;
  }
}

std::string percent_encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) append_encoded(out, c, set);
  return out;
}

// ---- Hosts ----

bool forbidden_host_char(unsigned char c) {
  // The length is given so the leading NUL belongs to the set; built from a C string, the view
  // would stop at that NUL and be empty.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// Empty parts are kept and the result is never empty: "a..b" gives "a", "", "b" and "" gives one
// empty part, which is why callers can use back() directly.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

// Value of one dotted part, saturated above 2^32 so that any overflow is still seen as too big.
std::optional<uint64_t> parse_ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  // "0x" means hexadecimal and any other leading "0" octal: "0x1A" is 26, "017" is 15, "0x" alone
  // is 0, and "08" fails.
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    radix = 16;
  } else if (s.size() >= 2 && s[0] == '0') {
    s.remove_prefix(1);
    radix = 8;
  }
  if (s.empty()) return 0;
  // Any larger value is clamped to 2^32 + 1, which is still at or above every limit parse_ipv4
  // tests, and the product cannot overflow.
  constexpr uint64_t kCap = (uint64_t{1} << 32) + 1;
  uint64_t value = 0;
  for (char c : s) {
    int d;
    if (radix == 16) {
      if (!is_hex_digit(c)) return std::nullopt;
      d = hex_digit_value(c);
    } else {
      if (!is_digit(c) || c - '0' >= radix) return std::nullopt;
      d = c - '0';
    }
    value = value * radix + d;
    if (value > kCap) value = kCap;
  }
  return value;
}

// One trailing dot is ignored: "1.2.3.4." tests "4". "example.com" is false, while "a.0x1f" is
// true because its last part parses as a hexadecimal number.
bool ends_in_a_number(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view s) {
  auto parts = split(s, '.');
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  // More than four parts, such as "1.2.3.4.5", can never be an address.
  if (parts.size() > 4) return url_error("invalid IPv4 address");
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return url_error("invalid IPv4 address");
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return url_error("invalid IPv4 address");
  uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return url_error("invalid IPv4 address");
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) + "." +
         std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

Result<std::string> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  size_t piece = 0;
  // Holds the piece index where "::" stood.
  std::optional<size_t> compress;
  size_t p = 0;
  auto at = [&](size_t i) -> int {
    return i < in.size() ? static_cast<unsigned char>(in[i]) : kEof;
  };
  const Error fail = url_error("invalid IPv6 address");

  // A leading colon must start "::"; piece then moves to 1.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return fail;
    // A colon here follows one already consumed after a piece, so it is the second colon of "::",
    // and only one "::" is allowed.
    if (at(p) == ':') {
      if (compress) return fail;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    size_t length = 0;
    // At most four hex digits per piece; a fifth is neither ".", ":" nor the end, so it fails
    // below.
    while (length < 4 && is_hex_digit(at(p))) {
      value = value * 16 + hex_digit_value(at(p));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return fail;
      p -= length;
      if (piece > 6) return fail;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        int v4 = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return fail;
        }
        if (!is_digit(at(p))) return fail;
        while (is_digit(at(p))) {
          int n = at(p) - '0';
          // A number that starts with 0 cannot take more digits: "01" fails.
          if (v4 < 0)
            v4 = n;
          else if (v4 == 0)
            return fail;
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return fail;
          ++p;
        }
        address[piece] = static_cast<uint16_t>(address[piece] * 0x100 + v4);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A single trailing colon, as in "1:", fails.
      if (at(p) == kEof) return fail;
    } else if (at(p) != kEof) {
      return fail;
    }
    address[piece] = static_cast<uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after "::" to the end: "1::2" leaves pieces 1, 2 with compress 1, and
  // one swap gives 1,0,0,0,0,0,0,2.
  if (compress) {
    size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail;
  }

  // Compress the first longest run of two or more zero pieces.
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string out = "[";
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      // Only the first piece gets "::"; elsewhere the previous piece already wrote one colon.
      // 1,0,0,0,0,0,0,2 gives "[1::2]", and 1 followed by seven zeros gives "[1::]".
      out += i == 0 ? "::" : ":";
      i += best_len - 1;
      continue;
    }
    uint16_t v = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int d = (v >> shift) & 15;
      // Leading zero digits are dropped but one digit always remains: 0x00ab gives "ab", 0 gives
      // "0".
      if (d || started || shift == 0) {
        out += kHex[d];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

// UTS #46 as the web uses it: non-transitional, bidi and joiner rules checked, STD3 rules off (the
// forbidden domain characters are checked after). Opened once; ICU allows shared use across
// threads.
const UIDNA* uts46() {
  static const UIDNA* const idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    // A failed open leaves null, and domain_to_ascii then rejects every domain that needs IDNA.
    return U_SUCCESS(status) ? opened : nullptr;
  }();
  return idna;
}

// ICU always reports hyphen positions and DNS lengths; the web checks neither.
constexpr uint32_t kIgnoredIdnaErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

Result<std::string> domain_to_ascii(const std::string& domain) {
  // An all-ASCII domain with no "xn--" label, in either case, is only lower-cased and never
  // reaches ICU.
  bool needs_idna = false;
  for (char c : domain) needs_idna = needs_idna || static_cast<unsigned char>(c) >= 0x80;
  if (!needs_idna) {
    for (auto label : split(domain, '.'))
      needs_idna = needs_idna || (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--"));
  }
  if (!needs_idna) return ascii_lower(domain);
  const UIDNA* idna = uts46();
  // The size bound keeps the int32_t conversions below in range.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return url_error("invalid domain name");
  std::string out(domain.size() + 64, '\0');
  for (;;) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    int32_t n =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    // When ICU reports a longer result than the buffer holds, the buffer is regrown to that length
    // and the conversion redone.
    if (status == U_BUFFER_OVERFLOW_ERROR && static_cast<size_t>(n) > out.size()) {
      out.assign(static_cast<size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredIdnaErrors) != 0)
      return url_error("invalid domain name");
    out.resize(static_cast<size_t>(n));
    // The mapped name must be pure ASCII.
    for (char c : out)
      if (static_cast<unsigned char>(c) >= 0x80) return url_error("invalid domain name");
    return out;
  }
}

Result<std::string> parse_host(std::string_view input, bool special) {
  // "[" alone or text without a closing "]" fails; the brackets are removed before parse_ipv6.
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return url_error("invalid IPv6 address");
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Hosts of non-special schemes are neither decoded nor lower-cased; only control and non-ASCII
  // bytes are percent-encoded.
  if (!special) {
    for (char c : input)
      if (forbidden_host_char(static_cast<unsigned char>(c)))
        return url_error("invalid host character");
    return percent_encode(input, EncodeSet::kC0Control);
  }
  // A percent-decoded host may hold any bytes; decode them as text the way a browser would.
  std::string domain = common::to_valid_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return ascii;
  if (ascii->empty()) return url_error("empty host");
  for (char c : ascii.value())
    if (forbidden_domain_char(static_cast<unsigned char>(c)))
      return url_error("invalid domain character");
  if (ends_in_a_number(ascii.value())) return parse_ipv4(ascii.value());
  return ascii;
}

// ---- Paths ----

bool is_drive_letter(std::string_view s) {
  // "C:" and "C|" both count; only "C:" is normalized.
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_drive_letter(std::string_view s) { return is_drive_letter(s) && s[1] == ':'; }
bool starts_with_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  char c = s[2];
  // "C:/x" and "C:" start with a drive letter, "C:x" does not.
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// "%2e" counts as a dot in either case.
bool single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// The URL while it is being built: the path as segments.
struct Parts {
  std::string scheme, username, password;
  // No host means no authority at all; an empty string is an empty host, as in file URLs.
  std::optional<std::string> host;
  std::optional<uint16_t> port;
  // When set, the path lives in opaque_path as written and the segment list stays empty.
  bool opaque = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query, fragment;

  bool special() const { return special_scheme(scheme); }
  void shorten() {
    // A file path reduced to its drive letter keeps it, so ".." cannot climb above "C:".
    if (scheme == "file" && path.size() == 1 && is_normalized_drive_letter(path[0])) return;
    if (!path.empty()) path.pop_back();
  }
};

// Turns a base's path string back into segments: "/a/b/" gives "a", "b", "".
std::vector<std::string> path_segments(const Url& url) {
  std::vector<std::string> segments;
  if (url.opaque_path || url.path.empty()) return segments;
  std::string_view p = url.path;
  if (p.front() == '/') p.remove_prefix(1);
  for (auto s : split(p, '/')) segments.emplace_back(s);
  return segments;
}

void copy_authority(Parts& u, const Url& base) {
  u.username = base.username;
  u.password = base.password;
  u.host = base.host;
  u.port = base.port;
}

void copy_path(Parts& u, const Url& base) {
  u.opaque = base.opaque_path;
  if (base.opaque_path)
    u.opaque_path = base.path;
  else
    u.path = path_segments(base);
}

// Each segment gets a leading "/": "a", "b" gives "/a/b", and no segments gives an empty path.
Url finish(Parts&& u) {
  Url url;
  url.scheme = std::move(u.scheme);
  url.username = std::move(u.username);
  url.password = std::move(u.password);
  url.host = std::move(u.host);
  url.port = u.port;
  url.opaque_path = u.opaque;
  if (u.opaque) {
    url.path = std::move(u.opaque_path);
  } else {
    for (const auto& s : u.path) {
      url.path += '/';
      url.path += s;
    }
  }
  url.query = std::move(u.query);
  url.fragment = std::move(u.fragment);
  return url;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Every byte up to 0x20 counts: the controls and the space.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool Url::is_special() const { return special_scheme(scheme); }

std::string Url::href() const {
  std::string out = scheme + ":";
  if (host) {
    out += "//";
    // Userinfo is written only when one part is set, with ":" only for a non-empty password.
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += '@';
    }
    out += *host;
    if (port) out += ":" + std::to_string(*port);
  } else if (!opaque_path && path.size() > 1 && path[0] == '/' && path[1] == '/') {
    // Without this, the empty first segment would read back as an authority.
    out += "/.";
  }
  out += path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::string Url::origin() const {
  auto o = origin_of(*this);
  if (!o) return "null";
  std::string out = o->scheme + "://" + o->host;
  if (default_port(o->scheme) != o->port) out += ":" + std::to_string(o->port);
  return out;
}

bool Origin::operator==(const Origin& o) const {
  return scheme == o.scheme && host == o.host && port == o.port;
}

std::string Origin::to_string() const { return scheme + "://" + host + ":" + std::to_string(port); }

std::optional<Origin> origin_of(const Url& url) {
  if (url.scheme == "blob") {
    // A blob: address carries the address of the document that made it; only a web address there
    // gives it a tuple origin ("blob:https://a.com/uuid" is of "https://a.com").
    auto inner = parse_url(url.path);
    if (!inner || (inner->scheme != "http" && inner->scheme != "https")) return std::nullopt;
    return origin_of(inner.value());
  }
  // file URLs, non-special schemes and addresses without a host have no tuple origin.
  if (!url.is_special() || url.scheme == "file" || !url.host) return std::nullopt;
  Origin o;
  o.scheme = ascii_lower(url.scheme);
  o.host = ascii_lower(*url.host);
  o.port = url.port ? *url.port : default_port(o.scheme).value_or(0);
  return o;
}

Result<Url> parse_url(std::string_view raw, const Url* base) {
  // Trim C0 controls and spaces, drop tabs and newlines anywhere.
  while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
  std::string cleaned;
  cleaned.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  // The input is passed through to_valid_utf8 after trimming and dropping tabs and newlines.
  const std::string in = common::to_valid_utf8(cleaned);
  const auto len = static_cast<std::ptrdiff_t>(in.size());

  Parts url;
  State state = State::kSchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Signed because states step back with --p, and kScheme restarts at -1 so that the loop's ++p
  // lands on 0.
  std::ptrdiff_t p = 0;
  auto at = [&](std::ptrdiff_t i) -> int {
    return i >= 0 && i < len ? static_cast<unsigned char>(in[static_cast<size_t>(i)]) : kEof;
  };
  auto rest = [&]() -> std::string_view {
    return p < len ? std::string_view(in).substr(static_cast<size_t>(p)) : std::string_view();
  };

  // Each state handles c and may step back (--p) to have the next state reread it, or skip ahead;
  // the loop ends after a step taken at p >= len, so a state that steps back on kEof passes kEof
  // on.
  for (;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_alpha(c)) {
          buffer += ascii_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer += ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          url.scheme = std::move(buffer);
          buffer.clear();
          if (url.scheme == "file") {
            state = State::kFile;
          } else if (url.special() && base && base->scheme == url.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url.opaque = true;
            state = State::kOpaquePath;
          }
        } else {
          // No ":" before a non-scheme character or the end ("abc", "a/b:c"): rewind and read the
          // whole input again as schemeless.
          buffer.clear();
          url.scheme.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (!base) return url_error("relative URL without a base");
        // With an opaque-path base only a fragment works: "#x" against "mailto:a" gives
        // "mailto:a#x".
        if (base->opaque_path && c != '#')
          return url_error("relative URL against a base with an opaque path");
        if (base->opaque_path) {
          url.scheme = base->scheme;
          copy_path(url, *base);
          url.query = base->query;
          // The "#" is consumed by this step, and kFragment starts at the next character.
          url.fragment = "";
          state = State::kFragment;
        } else if (base->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        url.scheme = base->scheme;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          copy_authority(url, *base);
          copy_path(url, *base);
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            url.shorten();
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        // A second slash opens a new authority; a single "/" keeps the base's authority with a new
        // path.
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority(url, *base);
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        // Special schemes need no slashes: "http:x" still reaches kAuthority, and --p lets the
        // next state read the character.
        if (c == '/' && at(p + 1) == '/')
          ++p;
        else
          --p;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ":" splits user from password; later ones are encoded: "u:p:q@h"
            // gives password "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, b,
                           EncodeSet::kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return url_error("empty host");
          // Rewinds to just before the buffered host text so kHost rereads it along with this
          // terminator.
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // A colon inside brackets belongs to IPv6, so "[::1]:80" splits only at the colon after
        // "]".
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return url_error("empty host");
          auto host = parse_host(buffer, url.special());
          if (!host) return Error{host.error()};
          url.host = std::move(host.value());
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return url_error("empty host");
          auto host = parse_host(buffer, url.special());
          if (!host) return Error{host.error()};
          url.host = std::move(host.value());
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (is_digit(c)) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            uint32_t port = 0;
            for (char d : buffer) {
              // Checked after each digit, so a long digit string fails at its fifth digit
              // ("99999") without overflowing.
              port = port * 10 + static_cast<uint32_t>(d - '0');
              if (port > 65535) return url_error("invalid port number");
            }
            auto def = default_port(url.scheme);
            if (def && *def == port)
              url.port.reset();
            else
              url.port = static_cast<uint16_t>(port);
            buffer.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return url_error("invalid port number");
        }
        break;

      case State::kFile:
        url.scheme = "file";
        // file URLs start with an empty host.
        url.host = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base && base->scheme == "file") {
          url.host = base->host;
          copy_path(url, *base);
          url.query = base->query;
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          } else if (c != kEof) {
            url.query.reset();
            // A relative reference starting with a drive letter replaces the whole base path; any
            // other drops its last segment.
            if (!starts_with_drive_letter(rest()))
              url.shorten();
            else
              url.path.clear();
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base && base->scheme == "file") {
            url.host = base->host;
            auto base_path = path_segments(*base);
            if (!starts_with_drive_letter(rest()) && !base_path.empty() &&
                is_normalized_drive_letter(base_path[0]))
              url.path.push_back(base_path[0]);
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_drive_letter(buffer)) {
            // "file://C:/x": the drive letter stays in the buffer as the first path segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url.host = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, true);
            if (!host) return Error{host.error()};
            // The host "localhost" is stored as the empty host.
            url.host = host.value() == "localhost" ? "" : std::move(host.value());
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        // For special schemes one leading slash or backslash is consumed; any other character is
        // reread as path.
        if (url.special()) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          // ".." removes the last segment; when not followed by a slash it leaves an empty one, so
          // "/a/b/.." becomes "/a/".
          if (double_dot(buffer)) {
            url.shorten();
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!single_dot(buffer)) {
            // A leading "C|" in a file path becomes "C:".
            if (url.scheme == "file" && url.path.empty() && is_drive_letter(buffer))
              buffer[1] = ':';
            url.path.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            url.query = "";
            state = State::kQuery;
          } else if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          append_encoded(buffer, static_cast<char>(c), EncodeSet::kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          url.query = "";
          state = State::kQuery;
        } else if (c == '#') {
          url.fragment = "";
          state = State::kFragment;
        } else if (c == ' ' && (at(p + 1) == '?' || at(p + 1) == '#')) {
          // Encoded so that the path keeps its last space when the query or fragment is dropped.
          url.opaque_path += "%20";
        } else if (c != kEof) {
          // Opaque paths encode only control and non-ASCII bytes.
          append_encoded(url.opaque_path, static_cast<char>(c), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        // The query is gathered whole and encoded when it ends; special schemes also encode "'".
        if (c == '#' || c == kEof) {
          *url.query +=
              percent_encode(buffer, url.special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
          buffer.clear();
          if (c == '#') {
            url.fragment = "";
            state = State::kFragment;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        // The fragment is encoded character by character as it is read.
        if (c != kEof) append_encoded(*url.fragment, static_cast<char>(c), EncodeSet::kFragment);
        break;
    }
    if (p >= len) break;
  }
  return finish(std::move(url));
}

}  // namespace common
