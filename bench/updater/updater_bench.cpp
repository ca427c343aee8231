// Verification and extraction of a package of more than 100 MB, against libsodium's raw
// BLAKE2b speed measured in the same run, and peak memory against the package size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>

#include "support.h"
#include "updater/install.h"
#include "updater/minisign.h"

namespace {

constexpr size_t kFileBytes = 4u << 20;
constexpr int kFiles = 52;  // 208 MiB of content, about half of it after gzip

struct Fixture {
  std::string package, signature, pubkey;
};

// Written one file at a time into a buffer reserved up front, so that the package is the only
// large allocation before the measurements start.
std::string build_package() {
  std::string out;
  out.reserve(kFiles * kFileBytes * 3 / 4);
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_filter_option(a, "gzip", "compression-level", "1");
  archive_write_set_format_pax_restricted(a);
  archive_write_open(a, &out, nullptr, testing_support::append_to_string, nullptr);
  auto add = [&](const std::string& path, mode_t type, const std::string& data) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, type == AE_IFDIR ? 0755 : 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  add("App", AE_IFDIR, "");
  add("App/data", AE_IFDIR, "");
  unsigned char seed[randombytes_SEEDBYTES] = {7};
  std::string data(kFileBytes, '\0');
  for (int i = 0; i < kFiles; ++i) {
    seed[1] = static_cast<unsigned char>(i);
    // Four random bits a byte: gzip halves it, about as much as it shrinks a program bundle.
    randombytes_buf_deterministic(data.data(), data.size(), seed);
    for (char& c : data) c = static_cast<char>(0x40 | (c & 0x0f));
    add("App/data/f" + std::to_string(i), AE_IFREG, data);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

Fixture& fixture() {
  static Fixture f = [] {
    Fixture out;
    out.package = build_package();
    testing_support::Signer key;
    out.signature = key.sign(out.package);
    out.pubkey = key.pubkey_text();
    return out;
  }();
  return f;
}

long max_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_Blake2b(benchmark::State& state) {
  const auto& p = fixture().package;
  unsigned char digest[64];
  for (auto _ : state) {
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(p.data()),
                       p.size(), nullptr, 0);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.size()));
}

void BM_Verify(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto r = updater::verify(f.package, f.signature, f.pubkey);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

void BM_Extract(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<testing_support::TempDir>();
    state.ResumeTiming();
    auto r = updater::extract_package(f.package, dir->path());
    if (!r) state.SkipWithError(r.error().c_str());
    state.PauseTiming();  // removal is not extraction
    dir.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.package.size()));
}

BENCHMARK(BM_Blake2b)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Verify)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Extract)->Unit(benchmark::kMillisecond)->Iterations(3);

// Keeps each benchmark's seconds per iteration for the ratios.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (!r.error_occurred && r.iterations > 0)
        seconds[r.run_name.function_name] =
            r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const double size = static_cast<double>(fixture().package.size());
  const long rss_with_package = max_rss_kib();
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  auto mbps = [&](const char* name) {
    auto it = rec.seconds.find(name);
    return it == rec.seconds.end() ? 0.0 : size / it->second / 1e6;
  };
  const double hash = mbps("BM_Blake2b"), verify = mbps("BM_Verify"), extract = mbps("BM_Extract");
  std::printf("\npackage: %.1f MB\n", size / 1e6);
  std::printf("BLAKE2b %.0f MB/s, verify %.0f MB/s, extract %.0f MB/s\n", hash, verify, extract);
  if (hash > 0) {
    std::printf("verify / raw BLAKE2b throughput: %.2f\n", verify / hash);
    std::printf("extract / raw BLAKE2b throughput: %.2f\n", extract / hash);
  }
  const long peak = max_rss_kib();
  std::printf(
      "peak RSS %.1f MB (%.2f x package); after building the fixture %.1f MB (%.2f x package)\n",
      peak * 1024.0 / 1e6, peak * 1024.0 / size, rss_with_package * 1024.0 / 1e6,
      rss_with_package * 1024.0 / size);
  std::printf("peak growth during verify and extract: %.2f x package\n",
              (peak - rss_with_package) * 1024.0 / size);
  return 0;
}
