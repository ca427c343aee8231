/*
 * Checks how bundle_type_of turns a package type marker into a bundle kind, and that the app
 * service answers its configured fields. The marker is read only up to its declared length. A
 * wrong case, a wrong length, a null marker or null text all fall back to "app".
 */
#include "webshell/services/bundle_type.h"

#include <gtest/gtest.h>

#include "fake_shell.h"

using webshell::PackageTypeMarker;
using webshell::services::bundle_type_of;

TEST(BundleType, FromThePackageTypeMarker) {
  struct Case {
    const char* text;
    std::uint64_t length;
    const char* expected;
  };
  // Each row pairs marker text and its declared length with the expected kind. The lower-case
  // "deb", the four-byte "DEBX" and the short "DE" all fall back to "app", while "DEBIAN" declared
  // as 3 is read as "DEB".
  const Case cases[] = {
      {"DEB", 3, "deb"},
      {"RPM", 3, "rpm"},
      {"APP", 3, "appimage"},
      {"MSI", 3, "msi"},
      {"NSS", 3, "nsis"},
      {"UNK", 3, "app"},
      {"deb", 3, "app"},
      {"DEBX", 4, "app"},
      // The length counts, not the text: a rewritten marker may hold more than it declares.
      {"DEBIAN", 3, "deb"},
      {"DE", 2, "app"},
      {"", 0, "app"},
  };
  for (const auto& c : cases) {
    PackageTypeMarker m{c.text, c.length};
    EXPECT_EQ(bundle_type_of(&m), c.expected) << c.text << "/" << c.length;
  }
  // A null marker, and a marker whose text is null despite a length of 3, must both answer "app"
  // without the text being read.
  EXPECT_EQ(bundle_type_of(nullptr), "app");
  PackageTypeMarker no_text{nullptr, 3};
  EXPECT_EQ(bundle_type_of(&no_text), "app");
}

TEST(AppService, AnswersFromTheConfiguration) {
  FakeShell shell;
  auto service = webshell::services::make_app_service();
  EXPECT_EQ(call(shell, *service, "name", webshell::Json::object()).value(), "Orlivo");
  EXPECT_EQ(call(shell, *service, "version", webshell::Json::object()).value(), "2.0.2");
  EXPECT_EQ(call(shell, *service, "identifier", webshell::Json::object()).value(),
            "com.example.orlivo");
  EXPECT_EQ(call(shell, *service, "webshell_version", webshell::Json::object()).value(), "1.0.0");
  // These tests carry no product context, so no marker: the kind is "app".
  EXPECT_EQ(call(shell, *service, "bundle_type", webshell::Json::object()).value(), "app");
  // exit is not a command of this service, so handled stays false and the answer is never filled.
  EXPECT_FALSE(call(shell, *service, "exit", webshell::Json::object()).handled);
}
