/*
 * Checks the path helpers and the base-directory lookup against fixed tables of inputs and
 * expected outputs. The pure string operations are driven through a small dispatcher.
 * base_directory is fed a hand-built DirEnvironment whose variable and user-directory lookups
 * answer from maps, so the process environment plays no part there. The last test goes through the
 * path service with a fake shell and sets XDG_CONFIG_HOME in the real environment after the
 * service exists, so it expects the service to see that variable at call time.
 */
#include "webshell/services/paths.h"

#include <gtest/gtest.h>

#include <map>

#include "fake_shell.h"

using namespace webshell::services;

// One table row holds the operation name, its input path and the exact string expected back.
struct PathCase {
  const char* op;
  const char* path;
  const char* expected;
};

// Maps an operation name to its helper, and calls basename with no extension to strip. An
// unrecognised name returns a marker string, so a mistyped operation in the table makes that row
// fail rather than match.
std::string run(const PathCase& c) {
  std::string op = c.op;
  if (op == "normalize") return normalize_path(c.path);
  if (op == "dirname") return path_dirname(c.path);
  if (op == "basename") return path_basename(c.path, std::nullopt);
  if (op == "extname") return path_extname(c.path);
  return "<unknown op>";
}

// The rows pin edge cases. An empty path normalizes to '.'. A '..' past the root of an absolute
// path is dropped ('/a/b/../../..' gives '/') but kept on a relative one ('a/../../b' gives
// '../b'). dirname and basename ignore a trailing slash. extname returns the last extension
// without its dot, and returns empty for a dotfile, a name ending in a dot, or a dot that sits
// only in a parent folder.
TEST(PathOperations, Table) {
  const PathCase cases[] = {
      {"normalize", "", "."},
      {"normalize", "/a//b/./c/", "/a/b/c"},
      {"normalize", "/a/b/../../..", "/"},
      {"normalize", "a/../../b", "../b"},
      {"normalize", "./a/./", "a"},
      {"normalize", "a/..", "."},
      {"normalize", "//", "/"},
      {"dirname", "/a/b/c.txt", "/a/b"},
      {"dirname", "/a/b/", "/a"},
      {"dirname", "/a", "/"},
      {"dirname", "/", "/"},
      {"dirname", "a", "."},
      {"dirname", "a/b", "a"},
      {"dirname", "", "."},
      {"basename", "/a/b/c.txt", "c.txt"},
      {"basename", "/a/b/", "b"},
      {"basename", "/", ""},
      {"basename", "c", "c"},
      {"extname", "/a/b/c.tar.gz", "gz"},
      {"extname", "/a/.profile", ""},
      {"extname", "/a.d/file", ""},
      {"extname", "name.", ""},
  };
  // Every row shares this one EXPECT, so the streamed op and path identify which row failed.
  for (const auto& c : cases) EXPECT_EQ(run(c), c.expected) << c.op << "(\"" << c.path << "\")";
}

// When given an extension, basename strips it only on an exact suffix match and only if some of
// the name is left before it.
TEST(PathOperations, BasenameRemovesAMatchingExtensionOnly) {
  EXPECT_EQ(path_basename("/etc/app.conf", std::string(".conf")), "app");
  EXPECT_EQ(path_basename("/etc/app.conf", std::string(".txt")), "app.conf");
  // The whole name is never removed.
  EXPECT_EQ(path_basename("/etc/.conf", std::string(".conf")), ".conf");
}

// join_paths skips empty parts and normalizes the result, so 'a', 'b/', '../c' gives 'a/c' and no
// parts gives '.'. resolve_paths starts from the given working directory and restarts at any
// absolute part: '/srv/dir' plus 'x' and '../../y' gives '/srv/y'.
TEST(PathOperations, JoinAndResolve) {
  EXPECT_EQ(join_paths({"a", "b/", "../c"}), "a/c");
  EXPECT_EQ(join_paths({"/a", "", "/b"}), "/a/b");
  EXPECT_EQ(join_paths({}), ".");
  EXPECT_EQ(resolve_paths({"x", "../../y"}, "/srv/dir"), "/srv/y");
  EXPECT_EQ(resolve_paths({"x", "/abs", "z"}, "/work"), "/abs/z");
  EXPECT_EQ(resolve_paths({}, "/work"), "/work");
  EXPECT_TRUE(path_is_absolute("/x"));
  EXPECT_FALSE(path_is_absolute("x/y"));
  EXPECT_FALSE(path_is_absolute(""));
}

// The var and user_dir callbacks answer from copies of the given maps and return nullopt for any
// absent entry. Home, identifier and resource directory are fixed, so the expected paths can be
// written literally.
DirEnvironment environment(std::map<std::string, std::string> vars,
                           std::map<UserDir, std::string> dirs = {}) {
  DirEnvironment env;
  env.var = [vars](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  env.user_dir = [dirs](UserDir d) -> std::optional<std::string> {
    auto it = dirs.find(d);
    if (it == dirs.end()) return std::nullopt;
    return it->second;
  };
  env.home = "/home/u";
  env.identifier = "com.example.orlivo";
  env.resource_dir = "/opt/orlivo/bin";
  return env;
}

// With no variables set, each directory number falls back to a path below home. Absolute XDG
// values, TMPDIR and configured user directories take precedence, and the trailing slash on
// '/xdg/config/' is dropped. The application-specific rows append the identifier to whichever base
// was chosen.
TEST(BaseDirectory, FromTheXdgVariablesOrBelowHome) {
  auto bare = environment({});
  auto xdg =
      environment({{"XDG_DATA_HOME", "/xdg/data"},
                   {"XDG_CONFIG_HOME", "/xdg/config/"},
                   {"XDG_CACHE_HOME", "/xdg/cache"},
                   {"XDG_RUNTIME_DIR", "/run/user/1000"},
                   {"TMPDIR", "/var/tmp"}},
                  {{UserDir::Download, "/home/u/Downloads"}, {UserDir::Music, "/home/u/Music"}});
  // A relative XDG value does not count.
  auto relative = environment({{"XDG_DATA_HOME", "data"}, {"XDG_CONFIG_HOME", "./cfg"}});
  struct Case {
    int dir;
    const DirEnvironment* env;
    const char* expected;
  };
  const Case cases[] = {
      {2, &bare, "/home/u/.cache"},
      {3, &bare, "/home/u/.config"},
      {4, &bare, "/home/u/.local/share"},
      {12, &bare, "/tmp"},
      {13, &bare, "/home/u/.config/com.example.orlivo"},
      {14, &bare, "/home/u/.local/share/com.example.orlivo"},
      {17, &bare, "/home/u/.local/share/com.example.orlivo/logs"},
      {18, &bare, "/home/u/Desktop"},
      {19, &bare, "/home/u/.local/bin"},
      {21, &bare, "/home/u"},
      {11, &bare, "/opt/orlivo/bin"},
      {1, &xdg, "/home/u/Music"},
      {3, &xdg, "/xdg/config"},
      {5, &xdg, "/xdg/data"},
      {7, &xdg, "/home/u/Downloads"},
      {12, &xdg, "/var/tmp"},
      {13, &xdg, "/xdg/config/com.example.orlivo"},
      {14, &xdg, "/xdg/data/com.example.orlivo"},
      {16, &xdg, "/xdg/cache/com.example.orlivo"},
      {19, &xdg, "/xdg/bin"},
      {20, &xdg, "/xdg/data/fonts"},
      {22, &xdg, "/run/user/1000"},
      {4, &relative, "/home/u/.local/share"},
      {13, &relative, "/home/u/.config/com.example.orlivo"},
  };
  for (const auto& c : cases) {
    auto r = base_directory(c.dir, *c.env);
    // ASSERT ends the test at the first failed lookup, so r.value() is never read from an error
    // result.
    ASSERT_TRUE(r.ok()) << c.dir << ": " << r.error();
    EXPECT_EQ(r.value(), c.expected) << "directory " << c.dir;
  }
}

// In a bare environment, numbers with no fallback are errors, and so are numbers outside 1 to 23.
// The runtime directory has its own message naming XDG_RUNTIME_DIR. Directories built from the
// identifier fail when the identifier is empty.
TEST(BaseDirectory, UnknownOnesAreErrors) {
  auto bare = environment({});
  for (int dir : {1, 6, 7, 8, 9, 10, 22, 23}) {
    auto r = base_directory(dir, bare);
    EXPECT_FALSE(r.ok()) << dir << " gave " << (r.ok() ? r.value() : "");
  }
  EXPECT_EQ(base_directory(22, bare).error(),
            "the runtime directory is not known on this system (XDG_RUNTIME_DIR is not set)");
  EXPECT_EQ(base_directory(0, bare).error(), "unknown base directory 0: expected 1 to 23");
  EXPECT_EQ(base_directory(24, bare).error(), "unknown base directory 24: expected 1 to 23");
  auto nameless = bare;
  nameless.identifier.clear();
  EXPECT_EQ(base_directory(14, nameless).error(), "the application has no identifier");
}

// The joined path is normalized, so 'sub/../logs/a.txt' contributes 'logs/a.txt'. A null path
// returns the base directory alone.
TEST(PathService, ResolveDirectoryJoinsThePath) {
  FakeShell shell;
  auto service = make_path_service();
  setenv("XDG_CONFIG_HOME", "/xdg/config", 1);
  auto r = call(shell, *service, "resolve_directory",
                {{"directory", 13}, {"path", "sub/../logs/a.txt"}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value(), "/xdg/config/com.example.orlivo/logs/a.txt");
  r = call(shell, *service, "resolve_directory", {{"directory", 13}, {"path", nullptr}});
  EXPECT_EQ(r.value(), "/xdg/config/com.example.orlivo");
  unsetenv("XDG_CONFIG_HOME");
  // An out-of-range number passes the base_directory error text through unchanged.
  r = call(shell, *service, "resolve_directory", {{"directory", 99}, {"path", nullptr}});
  EXPECT_EQ(r.error(), "unknown base directory 99: expected 1 to 23");
}
