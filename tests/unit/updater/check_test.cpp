// The check against an in-memory update server.
#include <gtest/gtest.h>

#include "memory_http.h"
#include "updater/updater.h"

namespace updater {
namespace {

// Every fixture run serves its reply at this endpoint, and flat manifests point at this package.
const char kEndpoint[] = "https://updates.example/dravo_pc_updater.json";
const char kPackage[] = "https://updates.example/app-2.0.3.tar.gz";

// Builds a canned reply whose whole body arrives as one chunk with a JSON content type. The status
// defaults to success.
MemoryResponse json_answer(const std::string& body, long status = 200) {
  MemoryResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "application/json"}};
  r.chunks = {body};
  return r;
}

class Check : public ::testing::Test {
 protected:
  // Manifest versions are compared against the current version 2.0.2.
  Check() {
    settings.endpoints = {kEndpoint};
    settings.current_version = "2.0.2";
    settings.pubkey = "unused";
  }

  // Each call registers the reply again and passes a fixed bundle path. The bundle path comes in
  // as a Result, so a failing one can be fed in directly.
  common::Result<std::optional<FoundUpdate>> run(const std::string& manifest, long status = 200) {
    server.serve(kEndpoint, json_answer(manifest, status));
    return check(settings, options, server, common::Result<std::string>(std::string("/opt/app")));
  }

  // The error text of a check that must fail.
  std::string error_of(const std::string& manifest) {
    // A passing check gives a marker text instead of reading an error that does not exist.
    auto r = run(manifest);
    if (r.ok()) return "<no error>";
    return r.error();
  }

  Settings settings;
  CheckOptions options;
  MemoryHttpClient server;
};

// Builds a single-package manifest. extra is spliced in before the closing brace, so it must begin
// with a comma.
std::string flat(const std::string& version, const std::string& extra = "") {
  return R"({"version":")" + version + R"(","url":")" + kPackage + R"(","signature":"c2ln")" +
         extra + "}";
}

TEST_F(Check, AnswersNullWhenNothingIsNewer) {
  // Versions that are equal, older, or a pre-release of 2.0.2 are not newer. A leading lowercase v
  // is dropped before the comparison.
  for (const char* v : {"2.0.2", "2.0.1", "2.0.2-rc.1", "v2.0.2"}) {
    auto r = run(flat(v));
    ASSERT_TRUE(r.ok()) << v << ": " << r.error();
    EXPECT_FALSE(r.value().has_value()) << v;
  }
}

// A server that offers an old release must not talk the client into a rollback.
TEST_F(Check, RollbackIsRefusedUnlessDowngradesAreAllowed) {
  // Without allow_downgrades, a lower version reads as "no update" rather than as an error.
  auto refused = run(flat("1.9.0"));
  ASSERT_TRUE(refused.ok());
  EXPECT_FALSE(refused.value().has_value());

  options.allow_downgrades = true;
  auto allowed = run(flat("1.9.0"));
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  ASSERT_TRUE(allowed.value().has_value());
  EXPECT_EQ(allowed.value()->version, "1.9.0");
}

TEST_F(Check, FoundUpdateHoldsWhatTheDownloadNeeds) {
  options.headers = {{"cache-control", "no-cache"}, {"expires", "0"}, {"pragma", "no-cache"}};
  // Leading lowercase v characters are dropped, so vv2.0.3-beta.1+7 becomes 2.0.3-beta.1+7. That
  // is a pre-release of 2.0.3 and so newer than 2.0.2. Unknown fields such as force and extra are
  // tolerated.
  auto r = run(
      R"({"version":"vv2.0.3-beta.1+7","notes":"Fixes","pub_date":"2024-01-02T03:04:05.500Z",)"
      R"("url":"https://updates.example/app-2.0.3.tar.gz","signature":"c2ln","force":true,"mandatory":"x","extra":[1,2]})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value().has_value());
  const FoundUpdate& u = *r.value();
  EXPECT_EQ(u.current_version, "2.0.2");
  EXPECT_EQ(u.version, "2.0.3-beta.1+7");
  // The date is written back in normalized form, so the fraction .500 becomes .5.
  EXPECT_EQ(u.date, "2024-01-02T03:04:05.5Z");
  EXPECT_EQ(u.body, "Fixes");
  EXPECT_EQ(u.download_url, kPackage);
  EXPECT_EQ(u.signature, "c2ln");
  EXPECT_EQ(u.bundle_path, "/opt/app");
  EXPECT_EQ(u.request_headers, options.headers);

  // The JSON for the page puts the request id first. Under rawJson it keeps the manifest as
  // received, with the original version and date text and every unknown field.
  auto json = check_result_json(u, 7);
  EXPECT_EQ(
      json.dump(),
      R"({"rid":7,"currentVersion":"2.0.2","version":"2.0.3-beta.1+7","date":"2024-01-02T03:04:05.5Z","body":"Fixes",)"
      R"("rawJson":{"version":"vv2.0.3-beta.1+7","notes":"Fixes","pub_date":"2024-01-02T03:04:05.500Z",)"
      R"("url":"https://updates.example/app-2.0.3.tar.gz","signature":"c2ln","force":true,"mandatory":"x","extra":[1,2]}})");
}

TEST_F(Check, MissingDateAndNotesAreNull) {
  // Explicit nulls for notes and pub_date are accepted and come out as JSON null.
  auto r = run(flat("2.0.3", R"(,"notes":null,"pub_date":null)"));
  ASSERT_TRUE(r.ok()) << r.error();
  auto json = check_result_json(*r.value(), 1);
  EXPECT_TRUE(json["date"].is_null());
  EXPECT_TRUE(json["body"].is_null());
}

TEST_F(Check, StatusDecidesBeforeTheBody) {
  // A 204 means "no update" before the body is read, so a body that is not JSON does no harm.
  auto none = run("this is not json", 204);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none.value().has_value());

  // Each of these statuses fails with one fixed text, even though the body is a valid, newer
  // manifest.
  for (long status : {404L, 304L, 500L, 199L}) {
    auto r = run(flat("2.0.3"), status);
    ASSERT_FALSE(r.ok()) << status;
    EXPECT_EQ(r.error(), "Could not fetch a valid release JSON from the remote") << status;
  }
}

TEST_F(Check, RequestCarriesMergedHeadersAndDefaults) {
  // Header names match regardless of case. The later x-one replaces X-One in its first position,
  // taking the later spelling and value. Default Accept and User-Agent headers are appended after
  // the caller's headers, and the User-Agent carries the current version.
  options.headers = {{"X-One", "1"}, {"Cache-Control", "no-cache"}, {"x-one", "2"}};
  ASSERT_TRUE(run(flat("2.0.1")).ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, kEndpoint);
  EXPECT_TRUE(requests[0].https_only);
  Headers expected = {{"x-one", "2"},
                      {"Cache-Control", "no-cache"},
                      {"Accept", "application/json"},
                      {"User-Agent", "orlivo-updater/2.0.2"}};
  EXPECT_EQ(requests[0].headers, expected);

  // A caller's accept, in any case, replaces the default Accept, leaving only it and User-Agent.
  options.headers = {{"accept", "text/plain"}};
  ASSERT_TRUE(run(flat("2.0.1")).ok());
  EXPECT_EQ(server.requests().back().headers[0],
            (std::pair<std::string, std::string>{"accept", "text/plain"}));
  EXPECT_EQ(server.requests().back().headers.size(), 2u);
}

TEST_F(Check, BadHeaderFailsBeforeAnyRequest) {
  for (auto h :
       {Headers{{"Bad Name", "x"}}, Headers{{"X-Ok", "a\r\nInjected: 1"}}, Headers{{"", "x"}}}) {
    options.headers = h;
    auto r = run(flat("2.0.3"));
    EXPECT_FALSE(r.ok());
  }
  // No request was recorded for any of the three, so header validation runs before the client is
  // called.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Check, PlaceholdersAreFilled) {
  // Placeholders are filled with percent-encoded values, so the + in 2.0.2+build becomes %2B. The
  // percent-encoded braces in the path are filled as well.
  settings.current_version = "2.0.2+build";
  settings.endpoints = {
      "https://updates.example/{{target}}/{{arch}}/"
      "%7B%7Bcurrent_version%7D%7D?v={{current_version}}"};
  server.serve("https://updates.example/linux/x86_64/2.0.2%2Bbuild?v=2.0.2%2Bbuild",
               json_answer(flat("2.0.1")));
  auto r = check(settings, options, server, common::Result<std::string>(std::string("/opt/app")));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(server.requests().size(), 1u);
}

TEST_F(Check, FailsEarlyWithoutBundleOrEndpoints) {
  // A bundle path error is passed through unchanged. An empty endpoint list fails with the
  // settings text before any request is made.
  auto no_bundle = check(settings, options, server,
                         common::Result<std::string>(common::make_error(
                             "Failed to determine updater package extract path.")));
  ASSERT_FALSE(no_bundle.ok());
  EXPECT_EQ(no_bundle.error(), "Failed to determine updater package extract path.");

  settings.endpoints.clear();
  auto no_endpoint =
      check(settings, options, server, common::Result<std::string>(std::string("/opt/app")));
  ASSERT_FALSE(no_endpoint.ok());
  EXPECT_EQ(no_endpoint.error(), "Updater does not have any endpoints set.");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Check, RequestFailureGivesTheClientText) {
  // A transport error from the client becomes the check's error text unchanged.
  MemoryResponse broken;
  broken.request_error = "SSL peer certificate or SSH remote key was not OK";
  server.serve(kEndpoint, broken);
  auto r = check(settings, options, server, common::Result<std::string>(std::string("/opt/app")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SSL peer certificate or SSH remote key was not OK");
}

TEST_F(Check, LaterEndpointIsTriedWhenOneFails) {
  // The first endpoint has no reply registered, so its failure must not end the check, and the
  // second endpoint answers.
  settings.endpoints = {"https://down.example/m.json", kEndpoint};
  auto r = run(flat("2.0.3"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r.value().has_value());
}

TEST_F(Check, TargetChoosesThePackage) {
  // Entries are keyed by target, which these tests expect to default to linux-x86_64. Each entry
  // carries its own url and signature.
  const std::string manifest =
      R"({"version":"2.0.3","platforms":{"linux-x86_64":{"url":"https://u.example/l.tgz","signature":"bA=="},)"
      R"("darwin-x86_64":{"url":"https://u.example/d.tgz","signature":"ZA=="}}})";
  auto linux_pkg = run(manifest);
  ASSERT_TRUE(linux_pkg.ok()) << linux_pkg.error();
  EXPECT_EQ(linux_pkg.value()->download_url, "https://u.example/l.tgz");

  options.target = "darwin-x86_64";
  auto mac = run(manifest);
  ASSERT_TRUE(mac.ok());
  EXPECT_EQ(mac.value()->download_url, "https://u.example/d.tgz");
  EXPECT_EQ(mac.value()->signature, "ZA==");

  options.target = "Linux-x86_64";  // case counts
  EXPECT_EQ(error_of(manifest),
            "the platform `Linux-x86_64` was not found on the response `platforms` object");
}

TEST_F(Check, MissingPlatformMattersOnlyForANewerVersion) {
  // The version comes after platforms here, so the missing entry can only be judged once the
  // version is known and compared.
  const char* other_only =
      R"({"platforms":{"darwin-x86_64":{"url":"https://u.example/d.tgz","signature":"ZA=="}},"version":")";
  EXPECT_EQ(error_of(std::string(other_only) + "2.0.3\"}"),
            "the platform `linux-x86_64` was not found on the response `platforms` object");
  auto older = run(std::string(other_only) + "2.0.1\"}");
  ASSERT_TRUE(older.ok()) << older.error();
  EXPECT_FALSE(older.value().has_value());
}

struct ManifestCase {
  const char* name;
  const char* manifest;
  const char* error;  // nullptr: an update is found
};

// Each case reuses the Check fixture, so every manifest is served at the fixture endpoint and
// compared against 2.0.2.
class ManifestRules : public Check, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(ManifestRules, GiveTheirText) {
  const auto& c = GetParam();
  auto r = run(c.manifest);
  if (!c.error) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r.value().has_value());
  } else {
    ASSERT_FALSE(r.ok());
    // Where the wording comes from a parser, the case only requires failure.
    // ParserTextsAreExplained checks the gist of those texts.
    if (std::string(c.error) != "?") {  // "?": a parser's own text
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// PKG supplies url and signature for the flat form, and ENTRY supplies the same pair as one
// platforms entry. Both are joined by string literal concatenation.
#define PKG R"("url":"https://u.example/p.tgz","signature":"cw==")"
#define ENTRY R"({"url":"https://u.example/p.tgz","signature":"cw=="})"

// The cases fix these rules. name stands in for version but cannot appear beside it. A null counts
// as absent. The last duplicate key wins. A flat manifest needs a signature even for an older
// version. Every platforms entry must be complete, even for other targets. A top-level url is
// still validated when platforms supplies the package.
INSTANTIATE_TEST_SUITE_P(
    Cases, ManifestRules,
    ::testing::Values(
        ManifestCase{"NameInPlaceOfVersion", R"({"name":"2.0.3",)" PKG "}", nullptr},
        ManifestCase{"VersionAndName", R"({"name":"2.0.3","version":"2.0.3",)" PKG "}",
                     "duplicate field `version`"},
        ManifestCase{"NullNameIsAbsent", R"({"name":null,"version":"2.0.3",)" PKG "}", nullptr},
        ManifestCase{"NoVersion", R"({)" PKG "}", "missing field `version`"},
        ManifestCase{"NullVersion", R"({"version":null,)" PKG "}", "missing field `version`"},
        ManifestCase{"LastDuplicateKeyWins", R"({"version":"2.0.1","version":"2.0.3",)" PKG "}",
                     nullptr},
        ManifestCase{"FlatWithoutUrl", R"({"version":"2.0.3","signature":"cw=="})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"FlatWithNullUrl", R"({"version":"2.0.3","url":null,"signature":"cw=="})",
                     "the `url` field was not set on the updater response"},
        ManifestCase{"FlatWithoutSignature",
                     R"({"version":"2.0.3","url":"https://u.example/p.tgz"})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{"FlatWithoutSignatureEvenWhenOld",
                     R"({"version":"2.0.1","url":"https://u.example/p.tgz"})",
                     "the `signature` field was not set on the updater response"},
        ManifestCase{"NullPlatformsIsFlat", R"({"version":"2.0.3","platforms":null,)" PKG "}",
                     nullptr},
        ManifestCase{"OtherEntryWithoutSignature",
                     R"({"version":"2.0.3","platforms":{"linux-x86_64":)" ENTRY
                     R"(,"windows-x86_64":{"url":"https://u.example/w.zip"}}})",
                     "missing field `signature`"},
        ManifestCase{"EntryWithoutUrl",
                     R"({"version":"2.0.1","platforms":{"linux-x86_64":{"signature":"cw=="}}})",
                     "missing field `url`"},
        ManifestCase{
            "TopLevelUrlStillChecked",
            R"({"version":"2.0.3","url":"not a url","platforms":{"linux-x86_64":)" ENTRY "}}", "?"},
        ManifestCase{
            "PlatformsUnusedTopLevelPackage",
            R"({"version":"2.0.3","url":"https://u.example/x","platforms":{"linux-x86_64":)" ENTRY
            "}}",
            nullptr},
        ManifestCase{"UppercaseV", R"({"version":"V2.0.3",)" PKG "}", "?"},
        ManifestCase{"BadDate", R"({"version":"2.0.3","pub_date":"2024-01-02",)" PKG "}", "?"},
        ManifestCase{"NumberVersion", R"({"version":2,)" PKG "}", "?"},
        ManifestCase{"NotAnObject", R"([1,2])", "?"},
        ManifestCase{"NotJson", R"({"version":)", "?"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts that belong to a parser: they must name what is wrong, not be word-for-word.
TEST_F(Check, ParserTextsAreExplained) {
  // Each check looks only for a telling fragment: the bad character, the field name, or a fixed
  // prefix.
  EXPECT_NE(error_of(R"({"version":"V2.0.3",)" PKG "}").find("'V'"), std::string::npos);
  EXPECT_EQ(error_of(R"({"version":"2.0.3","pub_date":"2024-01-02",)" PKG "}")
                .rfind("invalid value for `pub_date`: ", 0),
            0u);
  EXPECT_NE(error_of(R"({"version":2,)" PKG "}").find("invalid type"), std::string::npos);
  EXPECT_NE(error_of(R"({"version":"2.0.3","notes":5,)" PKG "}").find("`notes`"),
            std::string::npos);
  // A body cut off mid-object is a decoding error, not a field error.
  EXPECT_EQ(error_of(R"({"version":)").rfind("error decoding response body: ", 0), 0u);
  EXPECT_NE(error_of(R"({"version":"2.0.3","url":"/relative","signature":"cw=="})"), "<no error>");
}

TEST(Settings, EndpointsMustBeHttps) {
  // Validation runs here without a client. An empty list fails first. One http endpoint among
  // https ones fails the whole list. Placeholders are allowed inside an https address.
  Settings s;
  auto empty = validate_settings(s);
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Updater does not have any endpoints set.");

  s.endpoints = {"https://a.example/x.json", "http://a.example/x.json"};
  auto plain = validate_settings(s);
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error(),
            "The configured updater endpoint must use a secure protocol like `https`.");

  s.endpoints = {"https://a.example/{{target}}/x.json"};
  EXPECT_TRUE(validate_settings(s).ok());
}

}  // namespace
}  // namespace updater
