/*
 * Tests the decoding of messages posted to the shell and the encoding of the replies sent back.
 * decode_bridge_message requires a string key, an integer id, cmd and href. The payload comes from
 * 'payload' as JSON or from 'bytes' as Base64, and is an empty object when neither is present. A
 * message whose id decodes but whose payload is unusable still decodes, carrying a problem text,
 * so that its id can be answered. Reply encoders, key comparison and split_call_key are checked
 * after that.
 */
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

  // The test expects these eight Base64 characters to decode to the four raw bytes 00 01 02 FF,
  // with is_bytes set.
  auto b = webshell::decode_bridge_message(
      R"({"key":"k","id":1,"cmd":"x","bytes":"AAEC/w==","href":"h"})");
  ASSERT_TRUE(b.ok());
  EXPECT_TRUE(b->payload.is_bytes);
  EXPECT_EQ(b->payload.bytes, std::string("\x00\x01\x02\xff", 4));

  // With neither field present, the payload is an empty object, not null.
  auto none = webshell::decode_bridge_message(R"({"key":"k","id":1,"cmd":"x","href":"h"})");
  ASSERT_TRUE(none.ok());
  EXPECT_EQ(none->payload.json, Json::object());
}

TEST(BridgeMessage, RefusesWrongShapes) {
  // Each of these refuses the whole message: empty text, a non-object, truncated JSON, a missing
  // or non-string key, an id that is a string or a fraction, or a missing cmd or href.
  for (const char* text :
       {"", "null", "[]", "{", R"({"id":1,"cmd":"x","href":"h"})",
        R"({"key":1,"id":1,"cmd":"x","href":"h"})", R"({"key":"k","id":"1","cmd":"x","href":"h"})",
        R"({"key":"k","id":1.5,"cmd":"x","href":"h"})", R"({"key":"k","id":1,"href":"h"})",
        R"({"key":"k","id":1,"cmd":"x"})"}) {
    EXPECT_FALSE(webshell::decode_bridge_message(text).ok()) << text;
  }
}

// A call with a usable id is decoded even when its payload is not usable, so that it is answered.
TEST(BridgeMessage, UnusablePayloadsKeepTheirId) {
  // This is 100000 levels of nesting, which the decoder must report as a problem rather than
  // descend into.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  struct Case {
    std::string payload;
    const char* problem;
  };
  // The limit sits exactly at 512: 512 levels followed by another field is accepted, while 513
  // levels is not.
  const Case cases[] = {
      {R"("bytes":"%%%")", "invalid bridge message: bytes payload is not Base64"},
      {R"("bytes":5)", "invalid bridge message: bytes payload is not a string"},
      {R"("payload":)" + deep, "invalid bridge message: payload nested deeper than 512 levels"},
      {R"("payload":)" + std::string(512, '[') + std::string(512, ']') + R"(,"x":[[1]])", nullptr},
      {R"("payload":)" + std::string(513, '[') + std::string(513, ']'),
       "invalid bridge message: payload nested deeper than 512 levels"},
      // Brackets inside strings are text, not nesting.
      {R"("payload":")" + std::string(2000, '[') + R"(")", nullptr},
  };
  for (const auto& c : cases) {
    auto m = webshell::decode_bridge_message(R"({"key":"k","id":41,"cmd":"x","href":"h",)" +
                                             c.payload + "}");
    ASSERT_TRUE(m.ok()) << c.payload.substr(0, 40);
    EXPECT_EQ(m->id, 41);
    if (c.problem)
      EXPECT_EQ(m->problem.value_or(""), c.problem) << c.payload.substr(0, 40);
    else
      EXPECT_FALSE(m->problem) << *m->problem;
  }
}

// A lone UTF-16 surrogate escape decodes to U+FFFD, which is the bytes EF BF BD, while a valid
// high-low pair decodes to one four-byte character. The cmd field carries a lone low surrogate, so
// the same rule is checked outside the payload.
TEST(BridgeMessage, LoneSurrogatesBecomeReplacementCharacters) {
  struct Case {
    const char* escaped;  // as the page's JSON.stringify writes the string
    const char* utf8;
  };
  const Case cases[] = {
      {R"(\ud83d)", "\xEF\xBF\xBD"},
      {R"(a\ude00b)",
       "a\xEF\xBF\xBD"
       "b"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},                    // a pair stays one character
      {R"(\ud83d\ud83d\ude00)", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},  // a high one before a pair
      {R"(\\ud83d)", "\\ud83d"},                                  // an escaped backslash, then text
      {R"(\ud83dx\u0041)", "\xEF\xBF\xBDxA"},
  };
  for (const auto& c : cases) {
    std::string text =
        std::string(R"({"key":"k","id":2,"cmd":"c\udc00","href":"h","payload":{"s":")") +
        c.escaped + R"("}})";
    auto m = webshell::decode_bridge_message(text);
    ASSERT_TRUE(m.ok()) << text;
    EXPECT_EQ(m->payload.json["s"].get<std::string>(), c.utf8) << c.escaped;
    EXPECT_EQ(m->cmd, "c\xEF\xBF\xBD");
  }
}

// Only a top-level 'own' that is exactly true sets the flag. The same key inside the payload, or
// any non-boolean value, leaves it false.
TEST(BridgeMessage, OnlyTheRelaysOwnFlagMarksItsMessages) {
  auto own =
      webshell::decode_bridge_message(R"({"key":"k","id":0,"cmd":"x","href":"h","own":true})");
  auto page = webshell::decode_bridge_message(
      R"({"key":"k","id":3,"cmd":"x","href":"h","payload":{"own":true}})");
  auto odd =
      webshell::decode_bridge_message(R"({"key":"k","id":3,"cmd":"x","href":"h","own":"yes"})");
  ASSERT_TRUE(own.ok() && page.ok() && odd.ok());
  EXPECT_TRUE(own->own);
  EXPECT_FALSE(page->own);
  EXPECT_FALSE(odd->own);
}

// A reply carries the id and ok, plus either value or error, while a drop reply has only drop.
TEST(BridgeMessage, RepliesAreJsonTheRelayForwards) {
  EXPECT_EQ(Json::parse(webshell::encode_reply_ok(3, Json{{"a", 1}})),
            Json({{"id", 3}, {"ok", true}, {"value", {{"a", 1}}}}));
  EXPECT_EQ(Json::parse(webshell::encode_reply_error(4, "Command x not found")),
            Json({{"id", 4}, {"ok", false}, {"error", "Command x not found"}}));
  // Invalid UTF-8 in an error text must not make the reply unreadable.
  EXPECT_NO_THROW(Json::parse(webshell::encode_reply_error(5, "bad \xff text")));
  EXPECT_EQ(Json::parse(webshell::encode_reply_drop()), Json({{"drop", true}}));
}

// Keys must match in full, so a prefix never equals a longer key, and an empty key never equals a
// non-empty one.
TEST(BridgeMessage, KeyComparison) {
  EXPECT_TRUE(webshell::bridge_keys_equal("abc", "abc"));
  EXPECT_FALSE(webshell::bridge_keys_equal("abc", "abd"));
  EXPECT_FALSE(webshell::bridge_keys_equal("abc", "abcd"));
  EXPECT_FALSE(webshell::bridge_keys_equal("", "a"));
}

// The 'plugin:' prefix is case-sensitive. After it, the module runs to the first '|' and the
// command to the next, and anything later is dropped. A key without the prefix leaves both parts
// empty.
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
