#include "webshell/bridge_message.h"

#include <gtest/gtest.h>

namespace {

using webshell::Json;

TEST(BridgeMessage, DecodesJsonAndBytesPayloads) {
  auto m = webshell::decode_bridge_message(
      R"({"key":"k","id":7,"cmd":"open_window","payload":{"label":"a"},"href":"webshell://localhost/"})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->key, "k");
  EXPECT_EQ(m->id, 7);
  EXPECT_EQ(m->cmd, "open_window");
  EXPECT_FALSE(m->payload.is_bytes);
  EXPECT_EQ(m->payload.json, Json({{"label", "a"}}));

  auto b = webshell::decode_bridge_message(R"({"key":"k","id":1,"cmd":"x","bytes":"AAEC/w==","href":"h"})");
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(b->payload.is_bytes);
  EXPECT_EQ(b->payload.bytes, std::string("\x00\x01\x02\xff", 4));

  auto none = webshell::decode_bridge_message(R"({"key":"k","id":1,"cmd":"x","href":"h"})");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->payload.json, Json::object());
}

TEST(BridgeMessage, RefusesWrongShapes) {
  for (const char* text : {"", "null", "[]", "{", R"({"id":1,"cmd":"x","href":"h"})",
                           R"({"key":1,"id":1,"cmd":"x","href":"h"})", R"({"key":"k","id":"1","cmd":"x","href":"h"})",
                           R"({"key":"k","id":1.5,"cmd":"x","href":"h"})", R"({"key":"k","id":1,"href":"h"})",
                           R"({"key":"k","id":1,"cmd":"x"})", R"({"key":"k","id":1,"cmd":"x","href":"h","bytes":"%%%"})",
                           R"({"key":"k","id":1,"cmd":"x","href":"h","bytes":5})"}) {
    EXPECT_FALSE(webshell::decode_bridge_message(text).ok()) << text;
  }
}

TEST(BridgeMessage, RepliesAreJsonTheRelayForwards) {
  EXPECT_EQ(Json::parse(webshell::encode_reply_ok(3, Json{{"a", 1}})), Json({{"id", 3}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(Json::parse(webshell::encode_reply_error(4, "Command x not found")),
            Json({{"id", 4}, {"ok", false}, {"error", "Command x not found"}}));
  // Invalid UTF-8 in an error text must not make the reply unreadable.
  EXPECT_NO_THROW(Json::parse(webshell::encode_reply_error(5, "bad \xff text")));
  EXPECT_EQ(Json::parse(webshell::encode_reply_drop()), Json({{"drop", true}}));
}

TEST(BridgeMessage, KeyComparison) {
  EXPECT_TRUE(webshell::bridge_keys_equal("abc", "abc"));
  EXPECT_FALSE(webshell::bridge_keys_equal("abc", "abd"));
  EXPECT_FALSE(webshell::bridge_keys_equal("abc", "abcd"));
  EXPECT_FALSE(webshell::bridge_keys_equal("", "a"));
}

TEST(CallKey, SplitsModuleAndCommand) {
  struct Case {
    const char* key;
    bool plugin;
    const char* module;
    const char* command;
  } cases[] = {
      {"plugin:window|close", true, "window", "close"},
      {"plugin:window|close|extra", true, "window", "close"},
      {"plugin:tray", true, "tray", ""},
      {"plugin:|x", true, "", "x"},
      {"open_window", false, "", ""},
      {"Plugin:window|close", false, "", ""},
  };
  for (const auto& c : cases) {
    auto k = webshell::split_call_key(c.key);
    EXPECT_EQ(k.is_plugin, c.plugin) << c.key;
    EXPECT_EQ(k.module, c.module) << c.key;
    EXPECT_EQ(k.command, c.command) << c.key;
  }
}

}  // namespace
