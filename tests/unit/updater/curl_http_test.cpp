// The libcurl client against a plain-HTTP server on the loopback address.
#include "updater/curl_http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "loopback_server.h"
#include "updater/updater.h"

namespace updater {
namespace {

// Takes the request target between the first and second spaces of the request line. Example: "GET
// /10 HTTP/1.1" gives /10.
std::string path_of(const std::string& request) {
  size_t a = request.find(' ');
  size_t b = request.find(' ', a + 1);
  return request.substr(a + 1, b - a - 1);
}

// Sets only what these downloads read: the version that goes into User-Agent, the address, and
// headers carried over from the check.
FoundUpdate update_at(const std::string& url) {
  FoundUpdate u;
  u.current_version = "2.0.3";
  u.download_url = url;
  u.request_headers = {{"X-From-Check", "1"}};
  return u;
}

struct Recorded {
  std::vector<std::string> events;
  // Keeps only each event's name, so tests can check that Started comes first and Finished last.
  EventSink sink() {
    return [this](const nlohmann::json& e) { events.push_back(e["event"].get<std::string>()); };
  }
};

TEST(CurlClient, StreamsTheBodyWithTheRightHeaders) {
  // 300000 bytes go out as six 50000-byte pieces with pauses between them, so the client reads the
  // body in several parts.
  const std::string payload(300000, 'p');
  LoopbackServer server([&](int fd, const std::string&) {
    LoopbackServer::send_all(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(payload.size()) +
                "\r\nConnection: close\r\n\r\n");
    for (size_t i = 0; i < payload.size(); i += 50000) {
      LoopbackServer::send_all(fd, payload.substr(i, 50000));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  CurlHttpClient http;
  Recorded rec;
  auto r =
      download(update_at(server.url("/p.tar.gz")), std::nullopt, std::nullopt, http, rec.sink());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), payload);
  // Started, Finished and at least two events between them show that progress is reported per
  // chunk rather than once.
  ASSERT_GE(rec.events.size(), 4u);  // more than one chunk
  EXPECT_EQ(rec.events.front(), "Started");
  EXPECT_EQ(rec.events.back(), "Finished");

  std::string request = server.requests().at(0);
  EXPECT_NE(request.find("\r\nX-From-Check: 1\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nAccept: application/octet-stream\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: orlivo-updater/2.0.3\r\n"), std::string::npos) << request;
  // The client must not ask for compression, so the bytes received are the package as served.
  EXPECT_EQ(request.find("Accept-Encoding"), std::string::npos) << request;
}

TEST(CurlClient, TruncatedBodyFailsWithoutFinished) {
  LoopbackServer server([](int fd, const std::string&) {
    // The head promises 100 bytes, but only nine arrive before the connection closes.
    LoopbackServer::send_all(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nonly this");
  });
  CurlHttpClient http;
  Recorded rec;
  auto r = download(update_at(server.url("/p")), std::nullopt, std::nullopt, http, rec.sink());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("partial"), std::string::npos) << r.error();
  // A short body must not produce a Finished event.
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "Finished"), 0);
}

// The speed floor with its window shortened to 2 s: a link that is slow but steady gets
// through, one that trickles a few bytes a second under a huge Content-Length fails with a text
// that says why.
TEST(CurlClient, SpeedFloorStopsATrickleButNotASlowLink) {
  struct Case {
    const char* name;
    size_t chunk;
    int chunks;
    bool passes;
  };
  // The first case sends 4096 bytes each second for five seconds, which is above the 1024 bytes/s
  // floor. The second sends 2 bytes a second under a Content-Length of 536870912, so it cannot end
  // on its own.
  const Case cases[] = {{"4 KiB/s in bursts", 4096, 5, true}, {"2 bytes/s", 2, 1 << 28, false}};
  for (const auto& c : cases) {
    // The handler needs the server to check stopping(). self is set right after construction, so
    // the loop can end when the server shuts down.
    LoopbackServer* self = nullptr;
    LoopbackServer server([&](int fd, const std::string&) {
      LoopbackServer::send_all(
          fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(c.chunk * c.chunks) +
                  "\r\nConnection: close\r\n\r\n");
      for (int i = 0; i < c.chunks && !self->stopping(); ++i) {
        // MSG_NOSIGNAL keeps a closed client from raising SIGPIPE, and a failed send ends the
        // handler.
        if (::send(fd, std::string(c.chunk, 'x').data(), c.chunk, MSG_NOSIGNAL) <= 0) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
      }
    });
    self = &server;
    CurlLimits limits;
    limits.low_speed_seconds = 2;
    CurlHttpClient http(limits);
    Recorded rec;
    auto started = std::chrono::steady_clock::now();
    // The total limit only ends the test should the floor not work.
    auto r = download(update_at(server.url("/p")), std::nullopt, 10000, http, rec.sink());
    auto took = std::chrono::steady_clock::now() - started;
    if (c.passes) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(r.value().size(), c.chunk * c.chunks) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(),
                "The download is too slow: less than 1024 bytes/s arrived over the last 2 s. "
                "Check the network connection and try again.")
          << c.name;
      // Failing in under 5 s with a 2 s window shows that the floor, not the total limit, stopped
      // the download.
      EXPECT_LT(took, std::chrono::seconds(5)) << c.name;
      EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "Finished"), 0) << c.name;
    }
  }
}

TEST(CurlClient, StatusTextUsesTheStandardPhrase) {
  // The reason phrase the server sends is ignored in the error text. No events are emitted because
  // the body never starts.
  LoopbackServer server([](int fd, const std::string&) {
    LoopbackServer::send_all(
        fd, "HTTP/1.1 404 Gone Fishing\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnope!");
  });
  CurlHttpClient http;
  Recorded rec;
  auto r = download(update_at(server.url("/p")), std::nullopt, std::nullopt, http, rec.sink());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_TRUE(rec.events.empty());
}

TEST(CurlClient, OversizedContentLengthFailsBeforeTheBody) {
  // A Content-Length over the 1000000-byte limit given as the last argument must fail on the head
  // alone, before any body event.
  LoopbackServer server([](int fd, const std::string&) {
    LoopbackServer::send_all(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\nConnection: close\r\n\r\n");
    LoopbackServer::send_all(fd, std::string(2000000, 'x'));
  });
  CurlHttpClient http;
  Recorded rec;
  auto r =
      download(update_at(server.url("/p")), std::nullopt, std::nullopt, http, rec.sink(), 1000000);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The update package is larger than the limit of 1000000 bytes");
  EXPECT_TRUE(rec.events.empty());
}

TEST(CurlClient, FollowsAtMostTenRedirects) {
  LoopbackServer* self = nullptr;
  LoopbackServer server([&](int fd, const std::string& request) {
    // The path counts down: /n redirects to /n-1 until /0 answers. So /10 takes ten redirects and
    // /11 takes eleven.
    int n = std::stoi(path_of(request).substr(1));
    if (n > 0) {
      LoopbackServer::send_all(
          fd, "HTTP/1.1 302 Found\r\nLocation: " + self->url("/" + std::to_string(n - 1)) +
                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    } else {
      LoopbackServer::send_all(
          fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    }
  });
  self = &server;
  CurlHttpClient http;
  // No event sink is given here, so download must work with a null callback.
  auto ten = download(update_at(server.url("/10")), std::nullopt, std::nullopt, http, nullptr);
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten.value(), "ok");
  auto eleven = download(update_at(server.url("/11")), std::nullopt, std::nullopt, http, nullptr);
  ASSERT_FALSE(eleven.ok());
  EXPECT_NE(eleven.error().find("redirect"), std::string::npos) << eleven.error();
}

TEST(CurlClient, HttpsOnlyRequestRefusesPlainHttp) {
  LoopbackServer server([](int fd, const std::string&) {
    LoopbackServer::send_all(fd,
                             "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
  });
  CurlHttpClient http;
  Request request;
  request.url = server.url("/m.json");
  request.https_only = true;
  // The loopback server speaks plain HTTP, so an https-only request must fail without the server
  // ever recording a request.
  auto r = http.get(request, ResponseSink{});
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(server.requests().empty());
}

TEST(CurlClient, NoContentHasAHead) {
  LoopbackServer server([](int fd, const std::string&) {
    LoopbackServer::send_all(fd, "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
  });
  CurlHttpClient http;
  Request request;
  request.url = server.url("/m.json");
  request.https_only = false;
  long seen = 0;
  ResponseSink sink;
  // The head callback sees the 204 and asks to skip the body, which has none.
  sink.on_head = [&](const Response& r) -> common::Result<BodyAction> {
    seen = r.status;
    return BodyAction::skip;
  };
  auto r = http.get(request, sink);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(seen, 204);
}

// A server that sends its head and then nothing must not leave the call pending.
TEST(CurlClient, StalledServerFails) {
  LoopbackServer* self = nullptr;
  LoopbackServer server([&](int fd, const std::string&) {
    LoopbackServer::send_all(fd,
                             "HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\n");
    // Silent until the client gives up (or 3 s at most).
    for (int i = 0; i < 60 && !self->stopping(); ++i) {
      // Polls in 50 ms steps and stops once recv reports that the client closed, so the handler
      // ends soon after the client gives up.
      pollfd p{fd, POLLIN, 0};
      char c;
      if (poll(&p, 1, 50) > 0 && recv(fd, &c, 1, MSG_DONTWAIT) == 0) break;
    }
  });
  self = &server;
  CurlLimits limits;
  // A 1 s stall window must end the call well before the server's 3 s of silence is over.
  limits.low_speed_seconds = 1;
  CurlHttpClient http(limits);
  auto start = std::chrono::steady_clock::now();
  auto r = download(update_at(server.url("/p")), std::nullopt, std::nullopt, http, nullptr);
  ASSERT_FALSE(r.ok());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));

  // With default limits, the total limit of 300 passed to download must end the call, with a text
  // that names a timeout.
  CurlHttpClient defaults;
  start = std::chrono::steady_clock::now();
  auto timed = download(update_at(server.url("/p")), std::nullopt, 300, defaults, nullptr);
  ASSERT_FALSE(timed.ok());
  EXPECT_NE(timed.error().find("Timeout"), std::string::npos) << timed.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}

TEST(CurlClient, InvalidHeaderIsRefusedBeforeConnecting) {
  CurlHttpClient http;
  Request request;
  // Port 9 on loopback only serves as a target. The header check must fail before any connection
  // is tried.
  request.url = "http://127.0.0.1:9/";
  request.https_only = false;
  request.headers = {{"X-Bad", "a\r\nX-Injected: 1"}};
  auto r = http.get(request, ResponseSink{});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("header"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace updater
