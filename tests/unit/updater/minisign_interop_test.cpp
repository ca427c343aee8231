// Packages signed by the reference minisign tool verify.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support.h"
#include "updater/minisign.h"

namespace updater {
namespace {

// Reads the whole file as bytes; binary mode keeps line ends unchanged.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// Each test gets a fresh key pair made by the minisign tool in its own TempDir, plus a package
// holding one 100000-byte executable. Tests are skipped when the tool is absent.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("command -v minisign >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "minisign is not on PATH (tools/setup installs it)";
    // -W makes a key without a password, so later signing needs no input; -f lets it overwrite.
    ASSERT_EQ(run("minisign -G -W -f -p " + tmp / "key.pub" + " -s " + tmp / "key.sec"), 0);
    // verify() takes key and signature as Base64 of their file text, so both files are encoded the
    // same way.
    pubkey = testing_support::base64(read_file(tmp / "key.pub"));
    package = testing_support::package(
        {testing_support::dir("app"),
         testing_support::file("app/bin", std::string(100000, 'x'), 0755)});
    write_file(tmp / "app.tar.gz", package);
  }

  static int run(const std::string& cmd) {
    // Output is discarded and stdin closed, so a prompt cannot block the test.
    return std::system((cmd + " >/dev/null 2>&1 </dev/null").c_str());
  }

  std::string sign(const std::string& flags) {
    std::string sig = tmp / "app.tar.gz.minisig";
    // The old signature is removed first, so a failed run cannot leave a stale file to be read.
    std::remove(sig.c_str());
    EXPECT_EQ(run("minisign -S " + flags + " -s " + tmp / "key.sec" + " -m " + tmp / "app.tar.gz" +
                  " -t 'file:app.tar.gz version:2.0.3'"),
              0);
    return testing_support::base64(read_file(sig));
  }

  testing_support::TempDir tmp;
  std::string pubkey, package;
};

TEST_F(MinisignTool, PrehashedSignatureVerifies) {
  std::string sig = sign("");
  auto r = verify(package, sig, pubkey);
  EXPECT_TRUE(r.ok()) << r.error();

  std::string flipped = package;
  flipped[flipped.size() / 2] ^= 0x20;
  auto bad = verify(flipped, sig, pubkey);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "The signature verification failed");
}

TEST_F(MinisignTool, LegacySignatureVerifies) {
  std::string sig = sign("-l");
  auto loaded = load_signature(sig);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  // The second algorithm byte tells the two kinds apart. Signer in support.h uses "ED" for the
  // hashed form and "Ed" for signing raw bytes.
  EXPECT_EQ(loaded.value().algorithm[1], 'd');
  auto r = verify(package, sig, pubkey);
  EXPECT_TRUE(r.ok()) << r.error();

  std::string flipped = package;
  flipped[0] ^= 0x01;
  EXPECT_FALSE(verify(flipped, sig, pubkey).ok());
}

}  // namespace
}  // namespace updater
