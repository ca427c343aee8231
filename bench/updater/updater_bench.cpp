// Verification and extraction of a package of more than 100 MB, against libsodium's raw
// BLAKE2b speed measured in the same run, and the peak memory of the whole way a package takes
// (download over loopback HTTP, verification, installation) against the package size.
//
// With --benchmark_repetitions=N the figures are the medians of the N runs. The memory figure
// comes from a fresh process of this program that holds nothing before the download starts.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "loopback_server.h"
#include "support.h"
#include "updater/curl_http.h"
#include "updater/install.h"
#include "updater/minisign.h"
#include "updater/updater.h"

extern char** environ;

namespace {

constexpr size_t kFileBytes = 4u << 20;
constexpr int kFiles = 52;  // 208 MiB of content, about half of it after gzip
const char kWholePath[] = "--whole-path";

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
  auto add = [&](const std::string& path, mode_t type, const std::string& data, int perm) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, path.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, perm);
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  add("App", AE_IFDIR, "", 0755);
  add("App/bin", AE_IFDIR, "", 0755);
  add("App/bin/app", AE_IFREG, "#!/bin/sh\n", 0755);
  add("App/data", AE_IFDIR, "", 0755);
  unsigned char seed[randombytes_SEEDBYTES] = {7};
  std::string data(kFileBytes, '\0');
  for (int i = 0; i < kFiles; ++i) {
    seed[1] = static_cast<unsigned char>(i);
    // Four random bits a byte: gzip halves it, about as much as it shrinks a program bundle.
    randombytes_buf_deterministic(data.data(), data.size(), seed);
    for (char& c : data) c = static_cast<char>(0x40 | (c & 0x0f));
    add("App/data/f" + std::to_string(i), AE_IFREG, data, 0644);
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

// Keeps the seconds per iteration of every run; the aggregate rows (mean, median, stddev, cv)
// that repetitions add are only printed.
class Recorder : public benchmark::ConsoleReporter {
 public:
  Recorder() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0)
        seconds[r.run_name.function_name].push_back(r.GetAdjustedRealTime() /
                                                    benchmark::GetTimeUnitMultiplier(r.time_unit));
    ConsoleReporter::ReportRuns(runs);
  }

  // Median seconds per iteration, 0 when the benchmark did not run.
  double median(const std::string& name) const {
    auto it = seconds.find(name);
    if (it == seconds.end() || it->second.empty()) return 0;
    auto v = it->second;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  size_t runs(const std::string& name) const {
    auto it = seconds.find(name);
    return it == seconds.end() ? 0 : it->second.size();
  }

  std::map<std::string, std::vector<double>> seconds;
};

// ---- the whole way of a package, in a process of its own ----

long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(in, line))
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::strtol(line.c_str() + n + 1, nullptr, 10);
  return -1;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Child: download from `url`, verify, install into a fresh marked folder. Prints
// "<start RSS KiB> <peak RSS KiB> <seconds>".
int whole_path(const char* url, const char* signature_file, const char* pubkey_file) {
  const long start = status_kib("VmRSS");
  updater::FoundUpdate update;
  update.current_version = "2.0.2";
  update.download_url = url;
  update.signature = read_file(signature_file);
  const std::string pubkey = read_file(pubkey_file);

  testing_support::TempDir tmp;
  updater::Installation target{tmp / "App", "bin/app", "marker", {}};
  mkdir(target.bundle_path.c_str(), 0755);
  std::ofstream(target.bundle_path + "/marker") << "";
  setenv("TMPDIR", tmp.path().c_str(), 1);

  updater::CurlHttpClient http;
  updater::Mover mover;
  auto began = std::chrono::steady_clock::now();
  auto r = updater::download_and_install(update, pubkey, std::nullopt, std::nullopt, http, nullptr,
                                         mover, target);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  if (!r) {
    std::fprintf(stderr, "whole path failed: %s\n", r.error().c_str());
    return 1;
  }
  std::printf("%ld %ld %.3f\n", start, status_kib("VmHWM"), seconds);
  return 0;
}

struct WholePath {
  long start_kib = 0, peak_kib = 0;
  double seconds = 0;
};

// Runs whole_path() in a fresh process of this program against a server in this one.
bool measure_whole_path(const Fixture& f, WholePath& out) {
  testing_support::TempDir files;
  std::ofstream(files / "sig") << f.signature;
  std::ofstream(files / "pub") << f.pubkey;
  // Every GET gets the package.
  const std::string& body = f.package;
  updater::LoopbackServer server([&body](int fd, const std::string&) {
    updater::LoopbackServer::send_all(
        fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\nConnection: close\r\n\r\n");
    updater::LoopbackServer::send_all(fd, body);
  });
  std::string self = "/proc/self/exe", url = server.url("/app.tar.gz"), sig = files / "sig",
              pub = files / "pub", flag = kWholePath;
  char* argv[] = {self.data(), flag.data(), url.data(), sig.data(), pub.data(), nullptr};
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid;
  int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return false;
  }
  std::string text;
  char buf[256];
  ssize_t n;
  while ((n = read(pipe_fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
         std::sscanf(text.c_str(), "%ld %ld %lf", &out.start_kib, &out.peak_kib, &out.seconds) == 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], kWholePath) == 0)
    return whole_path(argv[2], argv[3], argv[4]);

  benchmark::Initialize(&argc, argv);
  const Fixture& f = fixture();
  const double size = static_cast<double>(f.package.size());
  Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);
  benchmark::Shutdown();

  auto mbps = [&](const char* name) {
    double s = rec.median(name);
    return s > 0 ? size / s / 1e6 : 0.0;
  };
  const double hash = mbps("BM_Blake2b"), verify = mbps("BM_Verify"), extract = mbps("BM_Extract");
  std::printf("\npackage: %.1f MB\n", size / 1e6);
  std::printf(
      "medians of %zu/%zu/%zu runs: BLAKE2b %.0f MB/s, verify %.0f MB/s, extract %.0f MB/s\n",
      rec.runs("BM_Blake2b"), rec.runs("BM_Verify"), rec.runs("BM_Extract"), hash, verify, extract);
  if (hash > 0) {
    std::printf("verify / raw BLAKE2b throughput: %.2f\n", verify / hash);
    std::printf("extract / raw BLAKE2b throughput: %.2f\n", extract / hash);
  }

  WholePath whole;
  if (!measure_whole_path(f, whole)) {
    std::printf("download + verify + install: failed (see above)\n");
    return 1;
  }
  std::printf("download + verify + install over loopback: %.2f s (%.0f MB/s)\n", whole.seconds,
              size / whole.seconds / 1e6);
  std::printf(
      "peak RSS of that process %.1f MB (%.2f x package); %.1f MB before the download, "
      "growth %.2f x package\n",
      whole.peak_kib * 1024.0 / 1e6, whole.peak_kib * 1024.0 / size, whole.start_kib * 1024.0 / 1e6,
      (whole.peak_kib - whole.start_kib) * 1024.0 / size);
  return 0;
}
