/*
 * Tests how a suggested download name becomes a single file name, how numbered alternatives are
 * formed, and how a free path is found and claimed in a real temporary folder. A name keeps only
 * its last component and falls back to 'download' when empty or '..'. It is cut to
 * kMaxFileNameBytes as valid UTF-8 while keeping a short extension. reserve_download_path creates
 * the file it picks, so repeated calls get rising numbers.
 */
#include "webshell/download_names.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// The lead byte fixes the sequence length at 1 to 4, and each following byte must have the
// 10xxxxxx continuation form.
bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST(DownloadNames, NamesFitOneComponentAndKeepTheirExtension) {
  const std::string wide = "长";  // three bytes
  struct Case {
    std::string suggested;
    std::string starts;
    std::string ends;
  };
  const Case cases[] = {
      {"report.xlsx", "report.xlsx", "report.xlsx"},
      {"dir/sub/report.csv", "report.csv", "report.csv"},
      {"", "download", "download"},
      {"..", "download", "download"},
      {std::string(300, 'L') + ".txt", "LLLL", "L.txt"},
      {[&] {
         // This builds 100 three-byte characters plus '.txt', 304 bytes in all, so any cut must
         // land on a character boundary.
         std::string s;
         for (int i = 0; i < 100; ++i) s += wide;
         return s + ".txt";
       }(),
       wide, wide + ".txt"},
      {std::string(300, 'x'), "xxx", "xxx"},
      // Not an extension: far too long to be one.
      {"a." + std::string(300, 'e'), "a.ee", "eee"},
  };
  for (const auto& c : cases) {
    std::string name = webshell::download_file_name(c.suggested);
    EXPECT_LE(name.size(), webshell::kMaxFileNameBytes) << c.suggested;
    EXPECT_TRUE(valid_utf8(name)) << name;
    EXPECT_EQ(name.compare(0, c.starts.size(), c.starts), 0) << name;
    ASSERT_GE(name.size(), c.ends.size());
    EXPECT_EQ(name.substr(name.size() - c.ends.size()), c.ends) << name;
    // Numbering must also stay within the byte limit and valid UTF-8, even for names already at
    // their longest.
    for (int n : {1, 12, 9999}) {
      std::string alt = webshell::numbered_file_name(name, n);
      EXPECT_LE(alt.size(), webshell::kMaxFileNameBytes) << alt;
      EXPECT_TRUE(valid_utf8(alt)) << alt;
      EXPECT_NE(alt.find(" (" + std::to_string(n) + ")"), std::string::npos) << alt;
    }
  }
  // The number goes before the extension, but a leading dot does not start an extension.
  EXPECT_EQ(webshell::numbered_file_name("same.txt", 2), "same (2).txt");
  EXPECT_EQ(webshell::numbered_file_name(".profile", 1), ".profile (1)");
}

// Each test gets a fresh folder from mkdtemp, and TearDown deletes it afterwards.
class ReserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/download-names-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string dir_;
};

// loop.txt is a link to itself and dangling.txt points outside the folder. Both still count as
// taken, so each gets ' (1)'.
TEST_F(ReserveTest, EachReservationGetsItsOwnFileAndNeverFollowsLinks) {
  { std::ofstream(dir_ + "/same.txt") << "existing"; }
  ASSERT_EQ(symlink("loop.txt", (dir_ + "/loop.txt").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/elsewhere", (dir_ + "/dangling.txt").c_str()), 0);

  // free_download_path only looks and creates nothing, so the first reservation still gets (1).
  // Each reservation creates its file, so the next one moves on to (2) and then (3).
  EXPECT_EQ(webshell::free_download_path(dir_, "same.txt"), dir_ + "/same (1).txt");
  for (int n = 1; n <= 3; ++n) {
    auto r = webshell::reserve_download_path(dir_, "same.txt");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), dir_ + "/same (" + std::to_string(n) + ").txt");
  }
  // Reserving new names must leave the existing file's contents untouched.
  std::string kept;
  std::getline(std::ifstream(dir_ + "/same.txt"), kept);
  EXPECT_EQ(kept, "existing");

  for (const char* linked : {"loop.txt", "dangling.txt"}) {
    EXPECT_EQ(webshell::free_download_path(dir_, linked),
              dir_ + "/" + webshell::numbered_file_name(linked, 1));
    auto r = webshell::reserve_download_path(dir_, linked);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), dir_ + "/" + webshell::numbered_file_name(linked, 1));
  }
  struct stat st;
  EXPECT_NE(stat("/nonexistent/elsewhere", &st), 0);  // nothing was created through the link

  // A name already cut down from 400 bytes must still be creatable in the folder.
  auto longname = webshell::reserve_download_path(
      dir_, webshell::download_file_name(std::string(400, 'L') + ".txt"));
  ASSERT_TRUE(longname.ok()) << longname.error();
}

// A folder that does not exist yields an error result containing 'cannot create'.
TEST_F(ReserveTest, AFolderThatCannotTakeTheFileIsAnErrorNotAnException) {
  auto r = webshell::reserve_download_path(dir_ + "/missing", "a.txt");
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error().find("cannot create"), std::string::npos) << r.error();
}

}  // namespace
