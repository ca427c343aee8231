/*
 * Builds every window, webview, app, event, path, menu, image and resources service, and the
 * updater, opener, process and dialog plugins, into one map keyed by each plugin's own name.
 * Commands then run through the fake shell with "service|command" keys. The tests pin the exact
 * error text for bad arguments and for bytes payloads, the errors for windows that are not open,
 * the options a window creation hands to the shell, and which commands are left unhandled.
 */
#include <gtest/gtest.h>

#include <map>

#include "fake_shell.h"
#include "webshell/plugins/plugins.h"

using webshell::Json;
namespace svc = webshell::services;

class Arguments : public ::testing::Test {
 protected:
  Arguments() {
    // The factories share one function type, so one braced list can hold them all.
    for (auto make : {svc::make_window_service, svc::make_webview_service, svc::make_app_service,
                      svc::make_event_service, svc::make_path_service, svc::make_menu_service,
                      svc::make_image_service, svc::make_resources_service,
                      webshell::make_updater_plugin, webshell::make_opener_plugin,
                      webshell::make_process_plugin, webshell::make_dialog_plugin}) {
      auto s = make();
      std::string name = s->name();
      // Keyed by name(), so the part of a test key before "|" must equal the plugin's own name.
      services[name] = std::move(s);
    }
  }
  CallResult run(const std::string& key, Json args) {
    // Splits at the first "|"; services.at throws when the prefix names no service.
    auto bar = key.find('|');
    auto r = call(shell, *services.at(key.substr(0, bar)), key.substr(bar + 1), std::move(args));
    shell.drain();  // the answers that workers give
    return r;
  }
  FakeShell shell;
  std::map<std::string, std::unique_ptr<webshell::Plugin>> services;
};

// Argument errors read "invalid args `key` for command `plugin:service|command`: reason". Errors
// raised after parsing, such as image size checks or resource lookups, carry no prefix.
TEST_F(Arguments, BadArgumentsAnswerTheirError) {
  struct Case {
    const char* key;
    Json args;
    const char* error;
  };
  // 4294967296 is 2^32, one past the largest u32. A negative integer is an invalid value rather
  // than a wrong type. The size error "100000x600" shows the default height of 600 filled in
  // before the range check. path|resolve_directory takes the directory as a number, so a name is
  // rejected.
  const Case cases[] = {
      {"window|title", Json::object(),
       "invalid args `label` for command `plugin:window|title`: command plugin:window|title "
       "missing required key label"},
      {"window|title",
       {{"label", 5}},
       "invalid args `label` for command `plugin:window|title`: invalid type: integer `5`, "
       "expected a string"},
      {"window|set_size",
       {{"label", "main"}},
       "invalid args `value` for command `plugin:window|set_size`: command plugin:window|set_size "
       "missing required key value"},
      {"window|set_size",
       {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", "800"}, {"height", 600}}}},
       "invalid args `value` for command `plugin:window|set_size`: invalid type: string \"800\", "
       "expected f64"},
      {"window|set_size",
       {{"label", "main"}, {"value", {{"type", "Pixels"}, {"width", 8}, {"height", 6}}}},
       "invalid args `value` for command `plugin:window|set_size`: unknown variant `Pixels`, "
       "expected `Logical` or `Physical`"},
      {"window|set_size",
       {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", 8}}}},
       "invalid args `value` for command `plugin:window|set_size`: missing field `height`"},
      {"window|monitor_from_point",
       {{"label", "main"}, {"x", nullptr}, {"y", 1}},
       "invalid args `x` for command `plugin:window|monitor_from_point`: invalid type: null, "
       "expected f64"},
      {"webview|set_webview_zoom",
       {{"label", "main"}, {"value", 0}},
       "invalid args `value` for command `plugin:webview|set_webview_zoom`: a zoom factor is 0.1 "
       "to 10, not 0"},
      {"webview|create_webview_window",
       {{"label", "w"}, {"width", "wide"}},
       "invalid args `width` for command `plugin:webview|create_webview_window`: invalid type: "
       "string \"wide\", expected f64"},
      {"webview|create_webview_window",
       {{"label", "w"}, {"width", 100000}},
       "invalid args `width` for command `plugin:webview|create_webview_window`: a window size is "
       "1 to 32767 pixels per side, not 100000x600"},
      {"webview|create_webview_window",
       {{"label", "w"}, {"visible", "yes"}},
       "invalid args `visible` for command `plugin:webview|create_webview_window`: invalid type: "
       "string \"yes\", expected a boolean"},
      {"webview|create_webview",
       {{"windowLabel", "main"},
        {"label", "side"},
        {"url", "index.html"},
        {"x", 0},
        {"y", 0},
        {"width", 10}},
       "invalid args `height` for command `plugin:webview|create_webview`: command "
       "plugin:webview|create_webview missing required key height"},
      {"app|register_listener",
       {{"event", "back-button"}, {"handler", 5}},
       "invalid args `handler` for command `plugin:app|register_listener`: invalid type: integer "
       "`5`, expected a channel"},
      {"app|remove_listener",
       {{"event", "back-button"}, {"channelId", -2}},
       "invalid args `channelId` for command `plugin:app|remove_listener`: invalid value: integer "
       "`-2`, expected u32"},
      {"resources|close",
       {{"rid", "3"}},
       "invalid args `rid` for command `plugin:resources|close`: invalid type: string \"3\", "
       "expected u32"},
      {"resources|close",
       {{"rid", 1.5}},
       "invalid args `rid` for command `plugin:resources|close`: invalid type: floating point "
       "`1.5`, expected u32"},
      {"resources|close",
       {{"rid", 4294967296}},
       "invalid args `rid` for command `plugin:resources|close`: invalid value: integer "
       "`4294967296`, expected u32"},
      {"path|join",
       {{"paths", "a/b"}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: string \"a/b\", "
       "expected a sequence"},
      {"path|join",
       {{"paths", {"a", 2}}},
       "invalid args `paths` for command `plugin:path|join`: invalid type: integer `2`, expected a "
       "string"},
      {"path|basename",
       {{"path", "/a"}, {"ext", 3}},
       "invalid args `ext` for command `plugin:path|basename`: invalid type: integer `3`, expected "
       "a string"},
      {"path|resolve_directory",
       {{"directory", "AppData"}, {"path", nullptr}},
       "invalid args `directory` for command `plugin:path|resolve_directory`: invalid type: string "
       "\"AppData\", expected u32"},
      {"event|listen",
       {{"event", "a b"}, {"target", {{"kind", "Any"}}}, {"handler", 1}},
       "invalid args `event` for command `plugin:event|listen`: invalid event name `a b`: only "
       "letters, digits, `-`, `/`, `:` and `_` are allowed"},
      {"event|listen",
       {{"event", "a"}, {"target", {{"kind", "Any"}}}},
       "invalid args `handler` for command `plugin:event|listen`: command plugin:event|listen "
       "missing required key handler"},
      {"event|emit_to",
       {{"event", "a"}, {"target", {{"kind", "Window"}}}},
       "invalid args `target` for command `plugin:event|emit_to`: missing field `label`"},
      {"image|new",
       {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
       "an image of 1x1 pixels takes 4 RGBA bytes, not 3"},
      {"image|new",
       {{"rgba", {1, 2, 3, 256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `plugin:image|new`: invalid value: integer `256`, expected "
       "u8"},
      {"image|new",
       {{"rgba", Json::array()}, {"width", 0}, {"height", 0}},
       "an image is at least 1x1 pixels"},
      {"image|from_bytes",
       {{"bytes", {1, 2, 3, 4, 5, 6, 7, 8}}},
       "unsupported image format: expected a PNG or ICO file"},
      {"image|size", {{"rid", 9}}, "resource 9 is not an image"},
      {"menu|new",
       {{"kind", "Bogus"}, {"options", Json::object()}},
       "invalid args `kind` for command `plugin:menu|new`: unknown variant `Bogus`, expected one "
       "of `Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`"},
      {"menu|new",
       {{"kind", "MenuItem"}, {"options", Json::object()}},
       "invalid args `options` for command `plugin:menu|new`: missing field `text`"},
      {"menu|new",
       {{"kind", "MenuItem"}, {"options", {{"text", "Save"}, {"accelerator", "Ctrl+Hyper+S"}}}},
       "invalid args `options` for command `plugin:menu|new`: invalid accelerator `Ctrl+Hyper+S`: "
       "unknown modifier `Hyper`"},
      {"menu|new",
       {{"kind", "Predefined"}, {"options", {{"item", "Print"}}}},
       "invalid args `options` for command `plugin:menu|new`: unknown predefined item `Print`"},
      {"menu|new",
       {{"kind", "MenuItem"}, {"options", {{"text", "x"}}}, {"handler", "cb"}},
       "invalid args `handler` for command `plugin:menu|new`: invalid type: string \"cb\", "
       "expected u32"},
      {"menu|text", {{"rid", 77}}, "resource 77 is not a menu item"},
  };
  // handled is true even for errors: the service claimed the command and answered it with an
  // error.
  for (const auto& c : cases) {
    auto r = run(c.key, c.args);
    EXPECT_TRUE(r.handled) << c.key;
    EXPECT_EQ(r.error(), c.error) << c.key << " " << c.args.dump();
  }
}

// The plugins read their arguments with the services' rules and words.
TEST_F(Arguments, PluginsAnswerTheirArgumentErrors) {
  struct Case {
    const char* key;
    Json args;
    const char* error;
  };
  // Arguments are checked in a fixed order: rid, then headers and timeout, where null counts as
  // absent, then onEvent. Only when all pass does the lookup fail with "resource id 1 is invalid",
  // since no resource was created. 4294967297 is 2^32 + 1. A timeout must be a non-negative
  // integer. reveal_item_in_dir checks each path in turn, type first and then absoluteness, so
  // "tmp/a" fails before the 5 after it is reached.
  const Case cases[] = {
      {"updater|download", Json::object(),
       "invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download "
       "missing required key rid"},
      {"updater|download",
       {{"rid", "1"}},
       "invalid args `rid` for command `plugin:updater|download`: invalid type: string \"1\", "
       "expected u32"},
      {"updater|download",
       {{"rid", 4294967297}, {"onEvent", "__CHANNEL__:1"}},
       "invalid args `rid` for command `plugin:updater|download`: invalid value: integer "
       "`4294967297`, expected u32"},
      {"updater|download",
       {{"rid", 1}, {"headers", 5}},
       "invalid args `headers` for command `plugin:updater|download`: invalid type: integer `5`, "
       "expected a sequence of [name, value] pairs"},
      {"updater|download",
       {{"rid", 1}, {"headers", {{"Accept", 1}}}},
       "invalid args `headers` for command `plugin:updater|download`: invalid type: integer `1`, "
       "expected a sequence of [name, value] pairs"},
      {"updater|download",
       {{"rid", 1}, {"headers", Json::array({Json::array({"Accept"})})}},
       "invalid args `headers` for command `plugin:updater|download`: invalid type: sequence, "
       "expected a sequence of [name, value] pairs"},
      {"updater|download",
       {{"rid", 1}, {"timeout", -5}},
       "invalid args `timeout` for command `plugin:updater|download`: invalid type: integer `-5`, "
       "expected a number of milliseconds"},
      {"updater|download",
       {{"rid", 1}},
       "invalid args `onEvent` for command `plugin:updater|download`: command "
       "plugin:updater|download missing required key onEvent"},
      {"updater|download",
       {{"rid", 1}, {"onEvent", "events"}},
       "invalid args `onEvent` for command `plugin:updater|download`: invalid type: string "
       "\"events\", expected a channel"},
      {"updater|download",
       {{"rid", 1}, {"headers", nullptr}, {"timeout", nullptr}, {"onEvent", "__CHANNEL__:1"}},
       "resource id 1 is invalid"},
      {"updater|download_and_install",
       {{"rid", 1}, {"timeout", 1.5}, {"onEvent", "__CHANNEL__:1"}},
       "invalid args `timeout` for command `plugin:updater|download_and_install`: invalid type: "
       "floating point `1.5`, expected a number of milliseconds"},
      {"updater|install",
       {{"bytesRid", 2}},
       "invalid args `updateRid` for command `plugin:updater|install`: command "
       "plugin:updater|install missing required key updateRid"},
      {"updater|install",
       {{"updateRid", 1}, {"bytesRid", -2}},
       "invalid args `bytesRid` for command `plugin:updater|install`: invalid value: integer `-2`, "
       "expected u32"},
      {"updater|install", {{"updateRid", 1}, {"bytesRid", 2}}, "resource id 1 is invalid"},
      {"updater|check",
       {{"headers", "Accept"}},
       "invalid args `headers` for command `plugin:updater|check`: invalid type: string "
       "\"Accept\", expected a sequence of [name, value] pairs"},
      {"updater|check",
       {{"proxy", 8080}},
       "invalid args `proxy` for command `plugin:updater|check`: invalid type: integer `8080`, "
       "expected a string"},
      {"updater|check",
       {{"target", false}},
       "invalid args `target` for command `plugin:updater|check`: invalid type: boolean `false`, "
       "expected a string"},
      {"opener|open_url", Json::object(),
       "invalid args `url` for command `plugin:opener|open_url`: command plugin:opener|open_url "
       "missing required key url"},
      {"opener|open_url",
       {{"url", "https://example.test/"}, {"with", 5}},
       "invalid args `with` for command `plugin:opener|open_url`: invalid type: integer `5`, "
       "expected a string"},
      {"opener|open_path",
       {{"path", Json::array()}},
       "invalid args `path` for command `plugin:opener|open_path`: invalid type: sequence, "
       "expected a string"},
      {"opener|reveal_item_in_dir", Json::object(),
       "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: command "
       "plugin:opener|reveal_item_in_dir missing required key paths"},
      {"opener|reveal_item_in_dir",
       {{"paths", Json::array()}},
       "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: invalid type: "
       "sequence, expected a non-empty sequence of paths"},
      {"opener|reveal_item_in_dir",
       {{"paths", "/tmp/a"}},
       "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: invalid type: string "
       "\"/tmp/a\", expected a non-empty sequence of paths"},
      {"opener|reveal_item_in_dir",
       {{"paths", {"/tmp/a", 5}}},
       "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: invalid type: "
       "integer `5`, expected a string"},
      {"opener|reveal_item_in_dir", {{"paths", {"tmp/a", 5}}}, "path `tmp/a` is not absolute"},
      {"process|exit",
       {{"code", "1"}},
       "invalid args `code` for command `plugin:process|exit`: invalid type: string \"1\", "
       "expected i32"},
      {"process|exit",
       {{"code", nullptr}},
       "invalid args `code` for command `plugin:process|exit`: invalid type: null, expected i32"},
      {"process|exit",
       {{"code", 1.5}},
       "invalid args `code` for command `plugin:process|exit`: invalid type: floating point "
       "`1.5`, expected i32"},
      {"process|exit",
       {{"code", 4294967296}},
       "invalid args `code` for command `plugin:process|exit`: invalid value: integer "
       "`4294967296`, expected i32"},
      {"dialog|message", Json::object(),
       "invalid args `message` for command `plugin:dialog|message`: command "
       "plugin:dialog|message missing required key message"},
      {"dialog|ask",
       {{"message", "m"}, {"yesButtonLabel", 1}},
       "invalid args `yesButtonLabel` for command `plugin:dialog|ask`: invalid type: integer "
       "`1`, expected a string"},
      {"dialog|open",
       {{"title", true}},
       "invalid args `title` for command `plugin:dialog|open`: invalid type: boolean `true`, "
       "expected a string"},
  };
  for (const auto& c : cases) {
    auto r = run(c.key, c.args);
    EXPECT_TRUE(r.handled) << c.key;
    EXPECT_EQ(r.error(), c.error) << c.key << " " << c.args.dump();
  }
}

TEST_F(Arguments, ABytesPayloadIsNotAnArgumentObject) {
  // Built by hand with a bytes payload and invoked on the service directly; the Answer records
  // what the responder receives.
  webshell::Invoke inv;
  inv.cmd = "plugin:path|normalize";
  inv.payload.is_bytes = true;
  inv.payload.bytes = "abc";
  auto answer = std::make_shared<Answer>();
  inv.responder = answer;
  EXPECT_TRUE(services.at("path")->invoke(shell, "normalize", inv));
  EXPECT_EQ(answer->error.value_or(""),
            "invalid args `path` for command `plugin:path|normalize`: command "
            "plugin:path|normalize expected a value "
            "for key path but the IPC call used a bytes payload");
}

// A required argument of a plugin is refused as the services refuse it; optional ones are absent.
TEST_F(Arguments, PluginsReadABytesPayloadAsTheServicesDo) {
  struct Case {
    const char* key;
    std::optional<std::string> error;  // nothing: the call goes on without its optional arguments
  };
  const Case cases[] = {
      {"updater|download",
       "invalid args `rid` for command `plugin:updater|download`: command plugin:updater|download "
       "expected a value for key rid but the IPC call used a bytes payload"},
      {"updater|install",
       "invalid args `updateRid` for command `plugin:updater|install`: command "
       "plugin:updater|install expected a value for key updateRid but the IPC call used a bytes "
       "payload"},
      {"opener|reveal_item_in_dir",
       "invalid args `paths` for command `plugin:opener|reveal_item_in_dir`: command "
       "plugin:opener|reveal_item_in_dir expected a value for key paths but the IPC call used a "
       "bytes payload"},
      {"process|exit", std::nullopt},
  };
  for (const auto& c : cases) {
    // Splits the key at "|": the prefix picks the service and the rest is the command name.
    auto bar = std::string(c.key).find('|');
    std::string command = std::string(c.key).substr(bar + 1);
    webshell::Invoke inv;
    inv.cmd = std::string("plugin:") + c.key;
    inv.payload.is_bytes = true;
    inv.payload.bytes = "abc";
    auto answer = std::make_shared<Answer>();
    inv.responder = answer;
    EXPECT_TRUE(services.at(std::string(c.key).substr(0, bar))->invoke(shell, command, inv));
    EXPECT_TRUE(answer->answered) << c.key;
    EXPECT_EQ(answer->error, c.error) << c.key;
  }
}

// The shell answers these itself; a window that is not open is an error, not a crash.
TEST_F(Arguments, MissingWindowsAndWebViews) {
  struct Case {
    const char* key;
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {"window|close", {{"label", "gone"}}, "window `gone` not found"},
      {"window|is_visible", {{"label", "gone"}}, "window `gone` not found"},
      {"window|set_size",
       {{"label", "gone"}, {"value", {{"type", "Logical"}, {"width", 8}, {"height", 6}}}},
       "window `gone` not found"},
      {"webview|webview_size", {{"label", "gone"}}, "webview `gone` not found"},
      {"webview|set_webview_zoom", {{"label", "gone"}, {"value", 1.5}}, "webview `gone` not found"},
      {"webview|create_webview",
       {{"windowLabel", "gone"},
        {"label", "side"},
        {"url", "index.html"},
        {"x", 0},
        {"y", 0},
        {"width", 10},
        {"height", 10}},
       "window `gone` not found"},
      {"webview|internal_toggle_devtools",
       {{"label", "main"}},
       "developer tools are not available in this build"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.key, c.args).error(), c.error) << c.key;
}

// The unknown option "somethingElse" is ignored, and the missing height defaults to 600.
TEST_F(Arguments, CreateWebviewWindowHandsTheOptionsToTheShell) {
  auto r = run("webview|create_webview_window", {{"label", "chat_window"},
                                                 {"url", "https://chat.example.test/"},
                                                 {"title", "Chat"},
                                                 {"width", 640},
                                                 {"resizable", false},
                                                 {"alwaysOnTop", true},
                                                 {"somethingElse", {1, 2}}});
  EXPECT_EQ(r.error(), "no windows here");  // the fake shell's own refusal: the options got through
  ASSERT_EQ(shell.created.size(), 1u);
  const auto& cfg = shell.created[0];
  EXPECT_EQ(cfg.label, "chat_window");
  EXPECT_EQ(cfg.url, "https://chat.example.test/");
  EXPECT_EQ(cfg.title, "Chat");
  EXPECT_EQ(cfg.width, 640);
  EXPECT_EQ(cfg.height, 600);
  EXPECT_FALSE(cfg.resizable);
  EXPECT_TRUE(cfg.always_on_top);
  // With only a label, the url defaults to "index.html" and the title to "Orlivo".
  run("webview|create_webview_window", {{"label", "plain"}});
  ASSERT_EQ(shell.created.size(), 2u);
  EXPECT_EQ(shell.created[1].url, "index.html");
  EXPECT_EQ(shell.created[1].title, "Orlivo");
}

// A command a service does not implement returns handled false, so the router can try elsewhere;
// the empty arguments are never read.
TEST_F(Arguments, UnknownCommandsAreLeftToTheRouter) {
  for (const char* key : {"window|set_title", "webview|print", "app|exit", "event|once", "path|sep",
                          "menu|destroy", "image|save", "resources|open"}) {
    EXPECT_FALSE(run(key, Json::object()).handled) << key;
  }
}
