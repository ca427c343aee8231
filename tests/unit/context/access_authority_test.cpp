/*
 * Tests AccessAuthority, which admits or refuses each command call and checks the addresses the
 * opener may open. Admission needs a grant entry for the exact key whose label patterns fit the
 * window or the web view. The caller must fit that entry: a local caller for a local entry, or,
 * for a page, a tuple origin equal to the one last recorded for its window. A refusal comes back
 * as "Command <key> not allowed by ACL", and admission as an empty optional. Each test builds a
 * fresh authority from the fixture's generated table, so recorded window origins never carry over
 * between tests.
 */
#include "context/access_authority.h"

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "fixture.h"

namespace {

using context::AccessAuthority;
using webshell::Caller;

// A text that does not parse fails the test, and an empty Url comes back so the case can still
// run.
common::Url url(const std::string& text) {
  auto u = common::parse_url(text);
  EXPECT_TRUE(u.ok()) << text;
  return u.ok() ? u.value() : common::Url{};
}

Caller local() { return Caller{true, std::nullopt}; }
// A page caller carries the origin of its address; for a blob: address that is the origin of the
// page that made it.
Caller page(const std::string& address) { return Caller{false, common::origin_of(url(address))}; }

// The generated grant table, with its own window-origin record per test.
std::unique_ptr<AccessAuthority> generated_authority() {
  // The fixture's authority must be an AccessAuthority. The new authority starts from its table
  // alone, with no window origins recorded.
  auto* built = dynamic_cast<const AccessAuthority*>(fixture_context().authority.get());
  EXPECT_NE(built, nullptr);
  return std::make_unique<AccessAuthority>(built->table());
}

struct Admission {
  const char* name;
  const char* key;
  const char* window;
  Caller caller;
  bool admitted;
};

void PrintTo(const Admission& a, std::ostream* os) { *os << a.key << " in " << a.window; }

class GeneratedGrants : public ::testing::TestWithParam<Admission> {};

// All three windows are recorded before each case, and the same label is passed as both the window
// and the web view.
TEST_P(GeneratedGrants, Admission) {
  const Admission& a = GetParam();
  auto authority = generated_authority();
  // Only the origin of the recorded address counts, so its path, query and fragment do not narrow
  // which pages are admitted.
  authority->record_window_origin("admin_window", url("https://admin.example.com/console?x=1#top"));
  authority->record_window_origin("chat_window", url("https://chat.example.com"));
  authority->record_window_origin("plain_window", url("http://plain.example.com:80/"));

  std::optional<std::string> refusal = authority->admit_call(a.key, a.window, a.window, a.caller);
  if (a.admitted) {
    EXPECT_EQ(refusal, std::nullopt);
  } else {
    EXPECT_EQ(refusal,
              std::optional<std::string>(std::string("Command ") + a.key + " not allowed by ACL"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GeneratedGrants,
    ::testing::Values(
        // The launcher's own calls.
        Admission{"launcher_close", "plugin:window|close", "main", local(), true},
        Admission{"launcher_message", "plugin:dialog|message", "main", local(), true},
        Admission{"launcher_check", "plugin:updater|check", "main", local(), true},
        Admission{"launcher_install", "plugin:updater|download_and_install", "main", local(), true},
        Admission{"launcher_restart", "plugin:process|restart", "main", local(), true},
        Admission{"launcher_open_window", "open_window", "main", local(), true},
        Admission{"shell_version", "plugin:app|webshell_version", "main", local(), true},
        // Admitted although the shell has no tray: the router answers "plugin tray not found".
        Admission{"tray", "plugin:tray|new", "main", local(), true},
        // Denied although also allowed.
        Admission{"devtools_local", "plugin:webview|internal_toggle_devtools", "main", local(),
                  false},
        Admission{"devtools_origin", "plugin:webview|internal_toggle_devtools", "admin_window",
                  page("https://admin.example.com"), false},
        // Keys outside every list, and a granted key with one more segment.
        Admission{"extra_segment", "plugin:window|close|now", "main", local(), false},
        Admission{"maximize", "plugin:window|maximize", "main", local(), false},
        Admission{"print", "plugin:webview|print", "main", local(), false},
        Admission{"notification", "plugin:notification|is_permission_granted", "main", local(),
                  false},
        Admission{"process_exit", "plugin:process|exit", "main", local(), false},
        Admission{"open_path", "plugin:opener|open_path", "main", local(), false},
        Admission{"plugin_case", "Plugin:window|close", "main", local(), true},
        // Not a page command and not a service call: the dispatcher answers "not found".
        Admission{"unknown_command", "no_such_command", "admin_window",
                  page("https://evil.example"), true},
        // Window origin: the page's origin must be the one recorded for its own window.
        Admission{"admin_profile", "get_current_profile", "admin_window",
                  page("https://admin.example.com/other/page"), true},
        Admission{"explicit_default_port", "get_current_profile", "admin_window",
                  page("https://ADMIN.example.com:443/"), true},
        Admission{"recorded_with_port", "get_args", "plain_window",
                  page("http://plain.example.com/"), true},
        Admission{"http_against_https", "get_current_profile", "admin_window",
                  page("http://admin.example.com"), false},
        Admission{"other_port", "get_current_profile", "admin_window",
                  page("https://admin.example.com:8443"), false},
        Admission{"chat_origin_in_admin_window", "get_current_profile", "admin_window",
                  page("https://chat.example.com"), false},
        Admission{"no_record", "get_tauri_key", "main", page("https://admin.example.com"), false},
        Admission{"foreign_origin", "get_tauri_key", "admin_window", page("https://evil.example"),
                  false},
        Admission{"opaque_origin", "get_args", "admin_window", Caller{false, std::nullopt}, false},
        // A blob: document has the origin of the page that made it.
        Admission{"blob_of_recorded_origin", "get_current_profile", "admin_window",
                  page("blob:https://admin.example.com/0f2a9c"), true},
        Admission{"blob_of_other_origin", "get_current_profile", "admin_window",
                  page("blob:https://evil.example/0f2a9c"), false},
        Admission{"blob_of_opaque_origin", "get_current_profile", "admin_window",
                  page("blob:null/0f2a9c"), false},
        Admission{"foreign_service_call", "plugin:window|close", "chat_window",
                  page("https://admin.example.com"), false}),
    [](const ::testing::TestParamInfo<Admission>& info) { return std::string(info.param.name); });

// Forgetting the record refuses the old origin. Recording a new address replaces the admitted
// origin rather than adding a second one.
TEST(WindowOrigins, ForgetAndRecordAgain) {
  auto authority = generated_authority();
  const Caller old_app = page("https://admin.example.com");
  const Caller new_app = page("https://admin2.example.com");
  authority->record_window_origin("admin_window", url("https://admin.example.com/"));
  EXPECT_EQ(authority->admit_call("get_current_profile", "admin_window", "admin_window", old_app),
            std::nullopt);

  authority->forget_window_origin("admin_window");
  EXPECT_NE(authority->admit_call("get_current_profile", "admin_window", "admin_window", old_app),
            std::nullopt);

  authority->record_window_origin("admin_window", url("https://admin2.example.com/start"));
  EXPECT_EQ(authority->admit_call("get_current_profile", "admin_window", "admin_window", new_app),
            std::nullopt);
  EXPECT_NE(authority->admit_call("get_current_profile", "admin_window", "admin_window", old_app),
            std::nullopt);
}

// A data: address has no tuple origin. Recording it replaces the earlier https record, and after
// that no page is admitted in w.
TEST(WindowOrigins, AddressWithoutTupleOriginAdmitsNothing) {
  auto authority = generated_authority();
  authority->record_window_origin("w", url("https://a.example.com/"));
  authority->record_window_origin("w", url("data:text/html,hi"));
  EXPECT_NE(authority->admit_call("get_args", "w", "w", page("https://a.example.com")),
            std::nullopt);
}

// Label patterns: a window pattern or a web-view pattern that matches is enough.
TEST(GrantEntries, LabelPatterns) {
  context::GrantTable table;
  context::GrantEntry e;
  e.context = context::GrantEntry::Kind::local;
  e.windows = {"admin_*"};
  e.webviews = {"inner"};
  table.allowed["plugin:window|close"] = {e};
  AccessAuthority authority(std::move(table));
  auto admit = [&](const char* window, const char* webview) {
    return !authority.admit_call("plugin:window|close", window, webview, local()).has_value();
  };
  EXPECT_TRUE(admit("admin_window", "admin_window"));
  // Admitted through the web-view label alone, although the window label fits no pattern.
  EXPECT_TRUE(admit("main", "inner"));
  EXPECT_FALSE(admit("main", "main"));
  // The pattern is anchored at the start, so "my_admin_window" does not fit "admin_*".
  EXPECT_FALSE(admit("my_admin_window", "x"));
  // A local entry never fits a page of a web origin, whatever its labels.
  EXPECT_TRUE(authority
                  .admit_call("plugin:window|close", "admin_window", "admin_window",
                              page("https://admin.example.com"))
                  .has_value());
}

// ---- The opener's URL scope ----

struct OpenCase {
  const char* url;
  std::optional<std::string> with;
  std::optional<std::string> error;  // none: allowed
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << '"' << c.url << '"'; }

class OpenerScope : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenerScope, CheckOpenUrl) {
  const OpenCase& c = GetParam();
  // The optional with value names a program to open the URL with; any value for it is refused by
  // the fixture's scope.
  common::Result<void> r = fixture_context().authority->check_open_url(c.url, c.with);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(r.error(), *c.error);
  } else {
    EXPECT_TRUE(r.ok()) << c.url << ": " << r.error();
  }
}

// The fixture's scope admits lower-case http, https, mailto and tel, even with nothing after the
// scheme. The scheme is compared case-sensitively, so HTTPS is refused, as are a leading space,
// file and javascript. Naming a program is refused, and the message adds "with <program>".
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenerScope,
    ::testing::Values(OpenCase{"https://example.com/path?q=1", std::nullopt, std::nullopt},
                      OpenCase{"http://example.com", std::nullopt, std::nullopt},
                      OpenCase{"https://", std::nullopt, std::nullopt},
                      OpenCase{"mailto:", std::nullopt, std::nullopt},
                      OpenCase{"mailto:someone@example.com", std::nullopt, std::nullopt},
                      OpenCase{"tel:+123456", std::nullopt, std::nullopt},
                      OpenCase{"HTTPS://example.com", std::nullopt,
                               "Not allowed to open url HTTPS://example.com"},
                      OpenCase{"file:///etc/passwd", std::nullopt,
                               "Not allowed to open url file:///etc/passwd"},
                      OpenCase{" https://example.com", std::nullopt,
                               "Not allowed to open url  https://example.com"},
                      OpenCase{"javascript:alert(1)", std::nullopt,
                               "Not allowed to open url javascript:alert(1)"},
                      OpenCase{"https://example.com", std::string("firefox"),
                               "Not allowed to open url https://example.com with firefox"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) {
      // Test names may hold only letters, digits and underscores, so every other character becomes
      // '_'. The index prefix keeps names unique when two URLs map to the same text.
      std::string out = std::to_string(info.index) + "_";
      for (char c : std::string(info.param.url))
        out += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return out;
    });

// A URL that fits both lists is refused, so the deny list wins. An authority built from an empty
// table has no opener scope and refuses every URL.
TEST(OpenerScope, DenyListWinsAndNoScopeRefusesAll) {
  context::GrantTable table;
  table.module_scopes["opener"].allow = {{{"url", "https://*"}}};
  table.module_scopes["opener"].deny = {{{"url", "https://evil.example/*"}}};
  AccessAuthority authority(table);
  EXPECT_TRUE(authority.check_open_url("https://good.example/", std::nullopt).ok());
  EXPECT_FALSE(authority.check_open_url("https://evil.example/x", std::nullopt).ok());

  AccessAuthority without_scope{context::GrantTable{}};
  EXPECT_FALSE(without_scope.check_open_url("https://good.example/", std::nullopt).ok());
}

}  // namespace
