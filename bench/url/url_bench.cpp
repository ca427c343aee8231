// Parse time per URL over a few thousand addresses of the kinds the shell meets: the web
// applications' pages with paths, queries and fragments, asset addresses, outside links, and a
// share of international host names. One admission parses the calling document's address and the
// view's.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "common/url.h"

namespace {

std::vector<std::string> addresses(bool idn_only) {
  static const char* const kHosts[] = {"localhost:47444",       "localhost:47445",
                                       "admin.velmora.example", "chat.velmora.example:8443",
                                       "www.velmora.example",   "cdn.example.net",
                                       "127.0.0.1:47443",       "[::1]:47444"};
  static const char* const kIdnHosts[] = {
      "bücher.example", "xn--bcher-kva.example", "例え.テスト",       "пример.рф",
      "faß.de",         "ＥＸＡＭＰＬＥ．com",   "%e2%98%83.example", "a.b.c.xn--pokxncvks"};
  static const char* const kPaths[] = {"/",
                                       "/index.html",
                                       "/#/conversation/list",
                                       "/api/v2/messages",
                                       "/static/js/app.8f3a1c.js",
                                       "/customer/10293/profile",
                                       "/a/b/../c/./d",
                                       "/search"};
  static const char* const kQueries[] = {
      "", "?page=2&size=50", "?q=%E4%BD%A0%E5%A5%BD", "?redirect=https%3A%2F%2Fx.example%2F",
      "?token=9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"};
  std::mt19937 rng(42);
  std::vector<std::string> out;
  for (int i = 0; i < 4000; ++i) {
    std::string host;
    if (idn_only || rng() % 50 == 0) {
      host = kIdnHosts[rng() % std::size(kIdnHosts)];
    } else {
      host = kHosts[rng() % std::size(kHosts)];
    }
    const char* scheme = rng() % 8 == 0 ? "http://" : "https://";
    std::string url =
        scheme + host + kPaths[rng() % std::size(kPaths)] + kQueries[rng() % std::size(kQueries)];
    if (rng() % 6 == 0) url += "#section-" + std::to_string(rng() % 100);
    if (!idn_only && rng() % 20 == 0)
      url = "webshell://localhost/assets/index-" + std::to_string(i) + ".js";
    out.push_back(std::move(url));
  }
  return out;
}

void parse_all(benchmark::State& state, const std::vector<std::string>& urls) {
  size_t failed = 0;
  for (const auto& u : urls) failed += !common::parse_url(u).ok();
  size_t i = 0;
  for (auto _ : state) {
    auto r = common::parse_url(urls[i]);
    benchmark::DoNotOptimize(r);
    if (++i == urls.size()) i = 0;
  }
  // How many of the addresses the parser refuses: a refusal is cheaper and would flatter it.
  state.counters["refused"] = static_cast<double>(failed);
  state.SetItemsProcessed(state.iterations());
}

void BM_ParseRealistic(benchmark::State& state) {
  static const auto urls = addresses(false);
  parse_all(state, urls);
}

void BM_ParseInternationalHosts(benchmark::State& state) {
  static const auto urls = addresses(true);
  parse_all(state, urls);
}

// What the bridge does for one call: both addresses parsed, both origins taken and compared.
void BM_AdmissionOrigins(benchmark::State& state) {
  static const auto urls = addresses(false);
  size_t i = 0;
  for (auto _ : state) {
    auto doc = common::parse_url(urls[i]);
    auto view = common::parse_url(urls[i]);
    bool same = doc && view && common::origin_of(doc.value()) == common::origin_of(view.value());
    benchmark::DoNotOptimize(same);
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ParseRealistic);
BENCHMARK(BM_ParseInternationalHosts);
BENCHMARK(BM_AdmissionOrigins);

}  // namespace

BENCHMARK_MAIN();
