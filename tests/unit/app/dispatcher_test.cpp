/*
 * Drives app::dispatch and the command handlers against FakeShell, whose Answer records each
 * result and how many times a call was answered. Immediate commands, such as get_args,
 * get_current_profile and the installation key, are answered inside dispatch and leave app.tasks
 * empty. Task commands make dispatch return true but answer only once app.drain() runs the queued
 * work. TemporaryInstallation points the key lookup at a scratch folder and has to outlive every
 * call that reads it. The handler tests call open_window, spawn_new_instance and
 * open_default_brower directly and check that refused input reaches the page as an error.
 */
#include "app/dispatcher.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "../support/fake_shell.h"
#include "app/commands.h"
#include "app/installation_key.h"
#include "app/profile.h"

namespace {

namespace fs = std::filesystem;
using webshell::Json;

// Names are compared byte for byte. A change of case, a trailing space, the empty string and
// near-miss names all make dispatch return false, and the call stays unanswered.
TEST(Dispatcher, MatchesNamesExactly) {
  FakeShell app;
  for (const char* name :
       {"get_Args", "getArgs", "get_args ", "GET_ARGS", "", "openWindow", "open_browser"}) {
    auto r = std::make_shared<Answer>();
    auto call = make_call(name, Json::object(), r);
    EXPECT_FALSE(app::dispatch(app, call)) << name;
    EXPECT_EQ(r->answers, 0) << name;
  }
}

// get_args answers whatever set_process_args stored, whatever the payload: an empty object, an
// unrelated object or a bare number. No task is queued for either command.
TEST(Dispatcher, ImmediateCommandsIgnoreTheirArguments) {
  FakeShell app;
  app::set_process_args({"/opt/orlivo/bin/orlivo", "--profile", "work"});
  for (Json payload : {Json::object(), Json{{"x", 1}}, Json(42)}) {
    auto r = std::make_shared<Answer>();
    auto call = make_call("get_args", payload, r);
    ASSERT_TRUE(app::dispatch(app, call));
    EXPECT_EQ(r->value, Json({"/opt/orlivo/bin/orlivo", "--profile", "work"}));
  }
  auto r = std::make_shared<Answer>();
  auto call = make_call("get_current_profile", Json::object(), r);
  ASSERT_TRUE(app::dispatch(app, call));
  EXPECT_EQ(r->value, Json(app::get_profile_name()));
  EXPECT_TRUE(app.tasks.empty());
}

// A throwaway installation folder (bin/ and share/, no key yet) that installation_key() reads
// instead of the build tree's, which has a key.
struct TemporaryInstallation {
  // mkdtemp rewrites the trailing XXXXXX in place, so the name has to be a mutable std::string.
  // The folder gets bin/ and the share subfolder but no key file, and the folder override is
  // installed last, once both exist.
  TemporaryInstallation() {
    std::string name = (fs::temp_directory_path() / "installation-key-test-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = name;
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share" / "com.velmora.www");
    app::set_installation_folder_for_testing(root.string());
  }
  // Resets the override with an empty path before deleting the tree, so later tests read the
  // default folder again.
  ~TemporaryInstallation() {
    app::set_installation_folder_for_testing("");
    fs::remove_all(root);
  }
  fs::path key_file() const { return root / "share" / "com.velmora.www" / "installation-key"; }
  // Binary mode keeps the bytes exactly as given, so the newline and carriage-return cases reach
  // the reader unchanged.
  void write_key(const std::string& text) const {
    std::ofstream(key_file(), std::ios::binary) << text;
  }
  fs::path root;
};

// Two calls, as a page would make them: each answered once, both alike.
std::shared_ptr<Answer> ask_key_twice() {
  FakeShell app;
  auto a = std::make_shared<Answer>();
  auto b = std::make_shared<Answer>();
  auto ca = make_call("get_tauri_key", Json::object(), a);
  auto cb = make_call("get_tauri_key", Json::object(), b);
  EXPECT_TRUE(app::dispatch(app, ca));
  EXPECT_TRUE(app::dispatch(app, cb));
  EXPECT_EQ(a->answers, 1);
  EXPECT_EQ(b->answers, 1);
  // Both calls must see the same outcome, whether it is the key or the refusal.
  EXPECT_EQ(a->value, b->value);
  EXPECT_EQ(a->error, b->error);
  // The key is answered inside dispatch, so nothing may be left queued.
  EXPECT_TRUE(app.tasks.empty());
  return a;
}

// With no key file, the error names the full path of the file it looked for.
TEST(Dispatcher, InstallationKeyIsAnErrorWhenNotProvisioned) {
  TemporaryInstallation installation;
  auto a = ask_key_twice();
  EXPECT_EQ(a->error, "the installation key is not provisioned (" +
                          installation.key_file().string() + " is missing)");
}

TEST(Dispatcher, InstallationKeyIsAnErrorWhenMalformed) {
  TemporaryInstallation installation;
  // Each text breaks the key form that the accepted case implies, 32 lowercase hex digits with at
  // most one trailing newline. The second text is 31 digits and the fourth 33, the third has
  // capitals, and the rest add a second newline, a carriage return or a leading space.
  const char* const texts[] = {"",
                               "0123456789abcdef0123456789abcde",
                               "0123456789ABCDEF0123456789abcdef",
                               "0123456789abcdef0123456789abcdef0",
                               "0123456789abcdef0123456789abcdef\n\n",
                               "0123456789abcdef0123456789abcdef\r\n",
                               " 0123456789abcdef0123456789abcdef"};
  for (const char* text : texts) {
    installation.write_key(text);
    // Each case needs this reset; without it, the outcome read for the previous text would still
    // answer.
    app::set_installation_folder_for_testing(installation.root.string());  // read it again
    auto a = ask_key_twice();
    EXPECT_EQ(a->error,
              "the installation key in " + installation.key_file().string() + " is malformed")
        << text;
  }
}

// The key comes back without its single trailing newline. Rewriting the file without resetting the
// folder leaves the answer unchanged for the rest of the process.
TEST(Dispatcher, InstallationKeyIsTheProvisionedOneReadOnce) {
  TemporaryInstallation installation;
  installation.write_key("0123456789abcdef0123456789abcdef\n");
  EXPECT_EQ(ask_key_twice()->value, Json("0123456789abcdef0123456789abcdef"));
  // A later change of the file does not change what this process answers.
  installation.write_key("ffffffffffffffffffffffffffffffff");
  EXPECT_EQ(ask_key_twice()->value, Json("0123456789abcdef0123456789abcdef"));
}

struct ArgCase {
  const char* cmd;
  Json payload;
  bool bytes;
  std::string expected;
};

TEST(Dispatcher, TaskCommandsAnswerTheArgumentErrors) {
  // A payload that is not an object, like the bare string "work", reads as missing the key. Keys
  // are case-sensitive, so "URL" does not supply url. The messages name the JSON type found:
  // integer, null, boolean, sequence, map or floating point.
  const ArgCase cases[] = {
      {"open_window", Json::object(), false,
       "invalid args `label` for command `open_window`: command open_window missing required key "
       "label"},
      {"open_window", Json{{"label", "a"}, {"url", 5}, {"title", "t"}}, false,
       "invalid args `url` for command `open_window`: invalid type: integer `5`, expected a "
       "string"},
      {"open_window", Json{{"label", "a"}, {"url", "https://x"}, {"title", nullptr}}, false,
       "invalid args `title` for command `open_window`: invalid type: null, expected a string"},
      {"open_window", Json{{"label", true}}, false,
       "invalid args `label` for command `open_window`: invalid type: boolean `true`, expected a "
       "string"},
      {"open_window", Json{{"label", Json::array()}}, false,
       "invalid args `label` for command `open_window`: invalid type: sequence, expected a string"},
      {"open_window", Json{{"label", Json::object()}}, false,
       "invalid args `label` for command `open_window`: invalid type: map, expected a string"},
      {"open_window", Json{{"label", 1.5}}, false,
       "invalid args `label` for command `open_window`: invalid type: floating point `1.5`, "
       "expected a string"},
      {"spawn_new_instance", Json::object(), false,
       "invalid args `profile` for command `spawn_new_instance`: command spawn_new_instance "
       "missing required key profile"},
      {"spawn_new_instance", Json("work"), false,
       "invalid args `profile` for command `spawn_new_instance`: command spawn_new_instance "
       "missing required key profile"},
      {"open_default_brower", Json::object(), true,
       "invalid args `url` for command `open_default_brower`: command open_default_brower expected "
       "a value for key url "
       "but the IPC call used a bytes payload"},
      {"open_default_brower", Json{{"URL", "https://x"}}, false,
       "invalid args `url` for command `open_default_brower`: command open_default_brower missing "
       "required key url"},
  };
  // A fresh FakeShell per case keeps each case's queued tasks and created windows apart from the
  // others.
  for (const auto& c : cases) {
    FakeShell app;
    auto r = std::make_shared<Answer>();
    auto call = make_call(c.cmd, c.payload, r);
    // Marking the payload as bytes yields the "bytes payload" message instead of the missing-key
    // one, even though the JSON is an empty object.
    call.payload.is_bytes = c.bytes;
    ASSERT_TRUE(app::dispatch(app, call));
    EXPECT_EQ(r->answers, 0) << "a task answers only after the dispatcher returned";
    // The argument error arrives only here, exactly once, and no window config reaches
    // create_window.
    app.drain();
    EXPECT_EQ(r->answers, 1);
    EXPECT_EQ(r->error, c.expected);
    EXPECT_TRUE(app.created.empty());
  }
}

// Profile names that are empty, "." or "..", or that hold a slash or backslash, are refused. Only
// web addresses are handed to the browser: mailto, file, a bare path, plain text and ftp each
// answer an error. is_web_address accepts an upper-case scheme.
TEST(Commands, RefusedNamesAndAddressesStartNothing) {
  for (const char* name : {"", ".", "..", "a/b", "a\\b"}) {
    FakeShell app;
    auto r = std::make_shared<Answer>();
    auto call = make_call("spawn_new_instance", Json{{"profile", name}}, r);
    app::spawn_new_instance(app, call);
    EXPECT_TRUE(r->error) << name;
  }
  for (const char* url :
       {"mailto:a@b.c", "file:///etc/passwd", "/etc/passwd", "not a url", "ftp://x/"}) {
    FakeShell app;
    auto r = std::make_shared<Answer>();
    auto call = make_call("open_default_brower", Json{{"url", url}}, r);
    app::open_default_brower(app, call);
    EXPECT_TRUE(r->error) << url;
  }
  EXPECT_TRUE(app::is_web_address("HTTPS://Example.com/x"));
  EXPECT_TRUE(app::is_web_address("http://localhost:8080"));
}

// Addresses beginning with "http" are parsed as web addresses, so a malformed one is refused
// before create_window is called. The cases are a missing colon, a space in the host, and port
// 99999, which is above 65535.
TEST(Commands, OpenWindowRefusesAnUnparsableWebAddressBeforeAnyWindow) {
  for (const char* url : {"http", "http//host", "https://exa mple.com", "http://host:99999"}) {
    FakeShell app;
    auto r = std::make_shared<Answer>();
    auto call = make_call("open_window", Json{{"label", "w"}, {"url", url}, {"title", "t"}}, r);
    app::open_window(app, call);
    EXPECT_TRUE(r->error) << url;
    EXPECT_TRUE(app.created.empty()) << url;
  }
}

TEST(Commands, OpenWindowSettings) {
  struct Case {
    const char* url;
    const char* loaded;
  } cases[] = {
      {"https://Admin.Example.com", "https://admin.example.com/"},
      {"HTTPS://admin.example.com", "HTTPS://admin.example.com"},  // not "http": an asset path
      {"ftp://files", "ftp://files"},
      {"index.html", "index.html"},
      {"", ""},
  };
  for (const auto& c : cases) {
    FakeShell app;
    auto r = std::make_shared<Answer>();
    auto call = make_call("open_window",
                          Json{{"label", "admin_window"}, {"url", c.url}, {"title", "T"}}, r);
    app::open_window(app, call);
    ASSERT_EQ(app.created.size(), 1u) << c.url;
    const auto& w = app.created[0];
    EXPECT_EQ(w.url, c.loaded);
    EXPECT_EQ(w.title, "T");
    // Every window opened this way is 1200 by 800, with drag and drop off and devtools on. The
    // page passes only label, url and title.
    EXPECT_EQ(w.width, 1200.0);
    EXPECT_EQ(w.height, 800.0);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_EQ(w.devtools, true);
    EXPECT_TRUE(r->error);  // the fake refuses every window: the failure reaches the page
  }
}

}  // namespace
