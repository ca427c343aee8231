/*
 * Checks the download helpers as functions of a path, plus handle_download_request against
 * FakeShell. completion_file_name falls back to one fixed name when the path has no usable final
 * component: the root, a trailing "..", or bytes that are not valid UTF-8. downloaded_item_target
 * answers the file itself for 0 and its parent folder for 1 or no value; the root stays the root
 * either way.
 */
#include "app/downloads.h"

#include <gtest/gtest.h>

#include "../support/fake_shell.h"

namespace {

TEST(Downloads, CompletionFileName) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/u/Downloads/report.xlsx", "report.xlsx"},
      {"/", "文件"},
      {"/home/u/..", "文件"},
      {std::string("/tmp/bad\xff\xfe.txt"), "文件"},
      {"/tmp/导出.csv", "导出.csv"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(app::completion_file_name(path), name) << path;
}

TEST(Downloads, AnswerOpensTheFileOrItsFolder) {
  EXPECT_EQ(app::downloaded_item_target("/d/report.xlsx", 0), "/d/report.xlsx");
  EXPECT_EQ(app::downloaded_item_target("/d/report.xlsx", 1), "/d");
  EXPECT_EQ(app::downloaded_item_target("/d/report.xlsx", std::nullopt), "/d");
  EXPECT_EQ(app::downloaded_item_target("/", 0), "/");
  EXPECT_EQ(app::downloaded_item_target("/", 1), "/");
  // The byte that is not valid UTF-8 comes back as the Unicode replacement character.
  EXPECT_EQ(app::downloaded_item_target(std::string("/d/x\xff.bin"), 0), "/d/x\xEF\xBF\xBD.bin");
}

TEST(Downloads, OnlyFilesThePageMadeAreSaved) {
  FakeShell app;
  // With no default application registered the opener fails; the download is refused all the same.
  setenv("XDG_DATA_DIRS", "/nonexistent", 1);
  setenv("XDG_DATA_HOME", "/nonexistent", 1);
  EXPECT_FALSE(
      app::handle_download_request(app, {"https://example.com/report.xlsx", "/tmp/report.xlsx"}));
  EXPECT_FALSE(app::handle_download_request(app, {"http://example.com/a", "/tmp/a"}));
  // Only blob: and data: sources are saved, since they hold content the page produced itself; the
  // http and https downloads are refused.
  EXPECT_TRUE(app::handle_download_request(app, {"blob:https://example.com/1234", "/tmp/b"}));
  EXPECT_TRUE(app::handle_download_request(app, {"data:text/plain,hi", "/tmp/c"}));
}

}  // namespace
