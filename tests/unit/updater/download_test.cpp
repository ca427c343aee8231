// Downloads against an in-memory update server, and the attacks a download must survive.
#include <gtest/gtest.h>

#include <fstream>

#include "memory_http.h"
#include "support.h"
#include "updater/updater.h"

namespace updater {
namespace {

// The URL that `run` serves each answer under and that the fixture passes to `download` as
// `download_url`.
const char kUrl[] = "https://updates.example/app.tar.gz";

// Fixture that describes an update from 2.0.2 to 2.0.3. Each test may set `headers_override` and
// `timeout` before calling `run`, which passes them on to `download` unchanged.
class Download : public ::testing::Test {
 protected:
  Download() {
    update.current_version = "2.0.2";
    update.version = "2.0.3";
    update.download_url = kUrl;
    // The header-replacement test expects this Cache-Control header to reach the request, but only
    // while no override is set.
    update.request_headers = {{"Cache-Control", "no-cache"}};
  }

  // Serves `answer` at kUrl and empties `events`, so the list holds only this call's events. It
  // then downloads with the fixture's state, recording each event as its compact JSON dump. `max`
  // is the largest accepted package size in bytes.
  common::Result<Bytes> run(MemoryResponse answer, uint64_t max = kMaxPackageBytes) {
    server.serve(kUrl, std::move(answer));
    events.clear();
    return download(
        update, headers_override, timeout, server,
        [this](const nlohmann::json& e) { events.push_back(e.dump()); }, max);
  }

  FoundUpdate update;
  std::optional<Headers> headers_override;
  std::optional<uint64_t> timeout;
  MemoryHttpClient server;
  std::vector<std::string> events;
};

// The server delivers `chunks` one by one in order. A Content-Length header is added only when
// `length` is given, so nullopt means no header at all, while "" means an empty header.
MemoryResponse body(std::vector<std::string> chunks,
                    std::optional<std::string> length = std::nullopt) {
  MemoryResponse r;
  if (length) r.headers = {{"Content-Length", *length}};
  r.chunks = std::move(chunks);
  return r;
}

// The dumps list "data" before "event" because nlohmann::json keeps object keys sorted. Chunks of
// 3 and 5 bytes give one Progress event each, between Started (length 8) and Finished.
TEST_F(Download, SendsStartedProgressFinishedInOrder) {
  auto r = run(body({"abc", "defgh"}, "8"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "abcdefgh");
  std::vector<std::string> expected = {R"({"data":{"contentLength":8},"event":"Started"})",
                                       R"({"data":{"chunkLength":3},"event":"Progress"})",
                                       R"({"data":{"chunkLength":5},"event":"Progress"})",
                                       R"({"event":"Finished"})"};
  EXPECT_EQ(events, expected);
}

// With no chunks, neither Started nor Progress is sent, even though Content-Length is 0.
TEST_F(Download, EmptyBodySendsOnlyFinished) {
  auto r = run(body({}, "0"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(events, std::vector<std::string>{R"({"event":"Finished"})"});
}

// Each case pairs a header value with the contentLength that Started reports. A single leading
// plus and leading zeros are accepted. Two signs, a minus, trailing space, hex, an empty value or
// a value too large for uint64_t give null.
TEST_F(Download, ContentLengthReadsOnlyAsADecimalNumber) {
  struct {
    std::optional<std::string> header;
    const char* length;
  } cases[] = {{std::nullopt, "null"}, {"3", "3"},     {"+3", "3"},
               {"++3", "null"},        {"-3", "null"}, {"3 ", "null"},
               {"0x3", "null"},        {"", "null"},   {"18446744073709551616", "null"},
               {"0003", "3"}};
  // The download succeeds in every case; only the reported length differs.
  for (const auto& c : cases) {
    auto r = run(body({"abc"}, c.header));
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0],
              std::string(R"({"data":{"contentLength":)") + c.length + R"(},"event":"Started"})")
        << (c.header ? *c.header : "<none>");
  }
}

// Any status outside the 2xx range fails, including 304 and a code with no known reason phrase. No
// event is sent, so the status is checked before Started.
TEST_F(Download, StatusOutsideSuccessFailsWithoutEvents) {
  struct {
    long status;
    const char* text;
  } cases[] = {{404, "`Download request failed with status: 404 Not Found`"},
               {500, "`Download request failed with status: 500 Internal Server Error`"},
               {304, "`Download request failed with status: 304 Not Modified`"},
               {599, "`Download request failed with status: 599 <unknown status code>`"}};
  for (const auto& c : cases) {
    MemoryResponse answer = body({"not found"});
    answer.status = c.status;
    auto r = run(answer);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.text);
    EXPECT_TRUE(events.empty());
  }
}

// Without an override, the request carries the update's headers, then Accept, then a User-Agent
// built from current_version, in that order.
TEST_F(Download, HeadersComeFromTheCheckOrReplaceThemAll) {
  ASSERT_TRUE(run(body({"x"})).ok());
  Headers from_check = {{"Cache-Control", "no-cache"},
                        {"Accept", "application/octet-stream"},
                        {"User-Agent", "orlivo-updater/2.0.2"}};
  EXPECT_EQ(server.requests().back().headers, from_check);
  EXPECT_FALSE(server.requests().back().https_only);

  // The override replaces every header from the check. Because ACCEPT is already there in upper
  // case, no default Accept is added, while User-Agent still is.
  headers_override = Headers{{"Authorization", "Bearer t"}, {"ACCEPT", "*/*"}};
  timeout = 1500;
  ASSERT_TRUE(run(body({"x"})).ok());
  Headers replaced = {
      {"Authorization", "Bearer t"}, {"ACCEPT", "*/*"}, {"User-Agent", "orlivo-updater/2.0.2"}};
  EXPECT_EQ(server.requests().back().headers, replaced);
  EXPECT_EQ(server.requests().back().timeout_ms, 1500u);

  // A header value holding a newline makes the whole download fail.
  headers_override = Headers{{"X", "a\nb"}};
  EXPECT_FALSE(run(body({"x"})).ok());
}

// A server (or a man in the middle) that breaks the body off must not get a partial package
// reported as complete.
TEST_F(Download, TruncatedDownloadFailsWithoutFinished) {
  // Content-Length announces 10 bytes, but only 3 arrive before the transport reports an error.
  MemoryResponse answer = body({"abc"}, "10");
  answer.error_after_chunks =
      "Transferred a partial file: transfer closed with 7 bytes remaining to read";
  auto r = run(answer);
  ASSERT_FALSE(r.ok());
  // The transport's own text is returned as the error. The last event is the Progress for the 3
  // bytes received, never Finished.
  EXPECT_EQ(r.error(), *answer.error_after_chunks);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), R"({"data":{"chunkLength":3},"event":"Progress"})");
}

TEST_F(Download, OversizedPackageIsRefused) {
  const std::string limit_text = "The update package is larger than the limit of 8 bytes";
  // Announced too large: refused before any body byte.
  auto announced = run(body({"0123456789"}, "9"), 8);
  ASSERT_FALSE(announced.ok());
  EXPECT_EQ(announced.error(), limit_text);
  // No Started either: Content-Length 9 against a limit of 8 is refused as soon as the headers
  // arrive.
  EXPECT_TRUE(events.empty());

  // Growing past the limit without (or despite) a Content-Length: cut off.
  auto growing = run(body({"0123", "4567", "8"}), 8);
  ASSERT_FALSE(growing.ok());
  EXPECT_EQ(growing.error(), limit_text);
  EXPECT_EQ(events.size(), 3u);  // Started and two Progress, no Finished

  // A package of exactly 8 bytes passes, so the limit is inclusive.
  auto exact = run(body({"0123", "4567"}, "8"), 8);
  ASSERT_TRUE(exact.ok());
}

// download_and_install refuses a package whose signature does not verify, and installs nothing.
TEST_F(Download, InstallRunsOnlyAfterVerification) {
  testing_support::Signer key;
  testing_support::Signer other;
  testing_support::TempDir tmp;
  std::string bundle = tmp / "app";
  ASSERT_EQ(mkdir(bundle.c_str(), 0755), 0);
  update.bundle_path = bundle;
  // Executable "new", marker file "marker", and nothing kept from the old bundle.
  Installation target{bundle, "new", "marker", {}};
  std::string pkg = testing_support::package(
      {testing_support::dir("app"), testing_support::file("app/new", "2.0.3", 0755)});

  // Counts renames and exchanges together, so one number shows whether the bundle was moved at
  // all.
  struct CountingMover : Mover {
    int renames = 0;
    int rename(const std::string& a, const std::string& b) override {
      ++renames;
      return Mover::rename(a, b);
    }
    int exchange(const std::string& a, const std::string& b) override {
      ++renames;
      return Mover::exchange(a, b);
    }
  } mover;

  // Not an installation: refused before anything is downloaded.
  auto unmarked = download_and_install(update, key.pubkey_text(), std::nullopt, std::nullopt,
                                       server, nullptr, mover, target);
  ASSERT_FALSE(unmarked.ok());
  EXPECT_NE(unmarked.error().find("is not marked as an installation"), std::string::npos);
  EXPECT_TRUE(server.requests().empty());
  // An empty marker file is enough to mark the folder as an installation.
  std::ofstream(bundle + "/marker") << "";

  server.serve(kUrl, body({pkg}));
  // Signed with a key other than the one passed as the public key, so verification must fail
  // before any move.
  update.signature = other.sign(pkg);
  auto wrong = download_and_install(update, key.pubkey_text(), std::nullopt, std::nullopt, server,
                                    nullptr, mover, target);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error(), "The signature was created with a different key than the one provided");
  EXPECT_EQ(mover.renames, 0);

  // With the right signature, the package is installed and its file appears in the bundle.
  update.signature = key.sign(pkg);
  auto right = download_and_install(update, key.pubkey_text(), std::nullopt, std::nullopt, server,
                                    nullptr, mover, target);
  ASSERT_TRUE(right.ok()) << right.error();
  struct stat st;
  EXPECT_EQ(stat((bundle + "/new").c_str(), &st), 0);
}

}  // namespace
}  // namespace updater
