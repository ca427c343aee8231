// Fuzzes parse_url (alone and against a few bases) and glob_match. A parsed URL's href must be
// printable ASCII and must parse again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/glob.h"
#include "common/url.h"

namespace {

void check_href(const common::Url& url, std::string_view input) {
  const std::string href = url.href();
  for (char c : href) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7E) {
      std::fprintf(stderr, "href not printable ASCII: %s\n", href.c_str());
      std::abort();
    }
  }
  auto again = common::parse_url(href);
  if (!again.ok()) {
    std::fprintf(stderr, "input %.*s\nhref %s does not parse: %s\n", static_cast<int>(input.size()),
                 input.data(), href.c_str(), again.error().c_str());
    std::abort();
  }
  if (again->href() != href) {
    std::fprintf(stderr, "input %.*s\nhref %s parses to %s\n", static_cast<int>(input.size()),
                 input.data(), href.c_str(), again->href().c_str());
    std::abort();
  }
  (void)url.origin();
  (void)common::origin_of(url);
}

const common::Url* base_for(uint8_t selector) {
  static const char* const kBases[] = {
      "http://user:pw@example.com:8080/dir/file?q#f",
      "file:///C:/dir/file",
      "sc://host/a/b?q",
      "mailto:a@b",
  };
  static common::Url parsed[4];
  static bool ready = false;
  if (!ready) {
    for (int i = 0; i < 4; ++i) parsed[i] = common::parse_url(kBases[i]).value();
    ready = true;
  }
  return &parsed[selector % 4];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  auto plain = common::parse_url(input);
  if (plain.ok()) check_href(plain.value(), input);

  if (size > 0) {
    auto relative = common::parse_url(input.substr(1), base_for(data[0]));
    if (relative.ok()) check_href(relative.value(), input);
  }

  // Pattern and text split at the first newline.
  const size_t nl = input.find('\n');
  if (nl != std::string_view::npos) {
    std::string_view pattern = input.substr(0, nl), text = input.substr(nl + 1);
    bool m = common::glob_match(pattern, text);
    if (pattern.find_first_of("*?") == std::string_view::npos && m != (pattern == text)) {
      std::fprintf(stderr, "literal pattern matched wrongly\n");
      std::abort();
    }
    if (!common::glob_match("*", text) || !common::glob_match(std::string(text) + "*", text)) {
      std::fprintf(stderr, "star failed to match\n");
      std::abort();
    }
  }
  return 0;
}
