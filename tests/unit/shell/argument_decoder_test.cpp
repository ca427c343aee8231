/*
 * Runs every argument reader through one table of payloads and pins both the decoded value and the
 * exact refusal text. Each Reader lambda calls one webshell reader for key 'k', or for keys a, b
 * and c, on an Invoke whose command is 'c'. outcome then turns the returned Result into a
 * comparable string. The expected errors share one shape: a prefix naming the key and command,
 * followed by a missing-key message, a bytes-payload message, or a type or value message naming
 * the JSON kind found and the type wanted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "webshell/app.h"
#include "webshell/arguments.h"

namespace {

using webshell::Invoke;
using webshell::Json;

// What a reader made of a call: "= " and the value as JSON, "= nothing", or the error text.
template <typename T>
std::string outcome(const common::Result<T>& r) {
  // An error is returned bare, without the '= ' mark, so a decoded value can never compare equal
  // to a refusal.
  if (!r) return r.error();
  return "= " + Json(r.value()).dump();
}
// Partial ordering prefers this overload for readers that return an optional. That is why an empty
// optional prints '= nothing' and never goes through Json as a null.
template <typename T>
std::string outcome(const common::Result<std::optional<T>>& r) {
  if (!r) return r.error();
  return r.value() ? "= " + Json(*r.value()).dump() : "= nothing";
}
// Byte readers return a std::string. With as_bytes set, each byte is widened through unsigned
// char, so 0xff prints as 255 inside a JSON number array instead of as text.
std::string outcome(const common::Result<std::string>& r, bool as_bytes) {
  // Errors, and calls without as_bytes, fall back to the generic template.
  if (!r || !as_bytes) return outcome(r);
  Json bytes = Json::array();
  for (unsigned char c : r.value()) bytes.push_back(c);
  return "= " + bytes.dump();
}

using Reader = std::function<std::string(const Invoke&)>;

// Every single-key reader asks for 'k', and each table row supplies that key, withholds it or
// mistypes it.
const Reader kString = [](const Invoke& c) { return outcome(webshell::arg_string(c, "k")); };
const Reader kOptString = [](const Invoke& c) { return outcome(webshell::arg_opt_string(c, "k")); };
const Reader kU32 = [](const Invoke& c) { return outcome(webshell::arg_u32(c, "k")); };
const Reader kOptU32 = [](const Invoke& c) { return outcome(webshell::arg_opt_u32(c, "k")); };
const Reader kI32 = [](const Invoke& c) {
  // The i32 reader uses the generic arg with to_i32 as its converter, rather than a dedicated arg_
  // helper.
  return outcome(webshell::arg<std::int32_t>(c, "k", webshell::to_i32));
};
const Reader kF64 = [](const Invoke& c) { return outcome(webshell::arg_f64(c, "k")); };
const Reader kOptF64 = [](const Invoke& c) { return outcome(webshell::arg_opt_f64(c, "k")); };
const Reader kBool = [](const Invoke& c) { return outcome(webshell::arg_bool(c, "k")); };
const Reader kOptBool = [](const Invoke& c) { return outcome(webshell::arg_opt_bool(c, "k")); };
const Reader kStringList = [](const Invoke& c) {
  return outcome(webshell::arg_string_list(c, "k"));
};
const Reader kU32List = [](const Invoke& c) { return outcome(webshell::arg_u32_list(c, "k")); };
// Passes true so that the decoded bytes print as numbers.
const Reader kBytes = [](const Invoke& c) {
  return outcome(webshell::arg_byte_list(c, "k"), true);
};
const Reader kChannel = [](const Invoke& c) {
  // Also uses the generic arg, here with to_channel. The rows show '__CHANNEL__:7' giving 7, while
  // an id-less string or a bare number is refused.
  return outcome(webshell::arg<std::uint32_t>(c, "k", webshell::to_channel));
};
const Reader kStrings = [](const Invoke& c) {
  // Reads three keys in the order given. The rows show it reports the first missing or mistyped
  // key and names that key in the prefix.
  return outcome(webshell::arg_strings(c, {"a", "b", "c"}));
};

// payload becomes the call's JSON, and setting bytes marks the call as a bytes payload while
// leaving that JSON in place.
struct Case {
  const char* what;
  Reader read;
  Json payload;
  std::string expected;
  bool bytes = false;
};

// Every single-key refusal begins with this prefix. The multi-key rows write out their own prefix
// because the named key differs.
const std::string kPrefix = "invalid args `k` for command `c`: ";

// A payload that is not an object reads as the key being absent. A bytes payload refuses required
// readers but gives nothing to optional ones, and null counts as absent only for optional readers.
// Floats are never taken as integers, not even 2.0, and integers are never taken as strings. A
// range failure says 'invalid value' and a kind failure says 'invalid type'. An integer widens to
// f64 and prints as 3.0, infinity is refused, and a list reports its first bad item.
TEST(ArgumentDecoder, ReadsValuesAndWordsEveryRefusal) {
  const Case cases[] = {
      {"string", kString, {{"k", "v"}}, "= \"v\""},
      {"string absent", kString, Json::object(), kPrefix + "command c missing required key k"},
      {"string, keys are exact",
       kString,
       {{"K", "v"}},
       kPrefix + "command c missing required key k"},
      {"string, payload not an object", kString, Json("v"),
       kPrefix + "command c missing required key k"},
      {"string, payload a list", kString, Json::array({"v"}),
       kPrefix + "command c missing required key k"},
      {"string, bytes payload", kString, Json::object(),
       kPrefix + "command c expected a value for key k but the IPC call used a bytes payload",
       true},
      {"string null", kString, {{"k", nullptr}}, kPrefix + "invalid type: null, expected a string"},
      {"string boolean",
       kString,
       {{"k", false}},
       kPrefix + "invalid type: boolean `false`, expected a string"},
      {"string negative",
       kString,
       {{"k", -3}},
       kPrefix + "invalid type: integer `-3`, expected a string"},
      {"string unsigned",
       kString,
       {{"k", 3u}},
       kPrefix + "invalid type: integer `3`, expected a string"},
      {"string float",
       kString,
       {{"k", 1.5}},
       kPrefix + "invalid type: floating point `1.5`, expected a string"},
      {"string list",
       kString,
       {{"k", Json::array()}},
       kPrefix + "invalid type: sequence, expected a string"},
      {"string map",
       kString,
       {{"k", Json::object()}},
       kPrefix + "invalid type: map, expected a string"},

      {"optional string", kOptString, {{"k", "v"}}, "= \"v\""},
      {"optional string absent", kOptString, Json::object(), "= nothing"},
      {"optional string null", kOptString, {{"k", nullptr}}, "= nothing"},
      {"optional string, bytes payload", kOptString, Json::object(), "= nothing", true},
      {"optional string number",
       kOptString,
       {{"k", 5}},
       kPrefix + "invalid type: integer `5`, expected a string"},

      {"strings", kStrings, {{"a", "1"}, {"b", "2"}, {"c", "3"}}, "= [\"1\",\"2\",\"3\"]"},
      {"strings, first in order", kStrings, Json::object(),
       "invalid args `a` for command `c`: command c missing required key a"},
      {"strings, the one absent",
       kStrings,
       {{"a", "1"}, {"c", "3"}},
       "invalid args `b` for command `c`: command c missing required key b"},
      {"strings, the one mistyped",
       kStrings,
       {{"a", "1"}, {"b", 2}},
       "invalid args `b` for command `c`: invalid type: integer `2`, expected a string"},

      {"u32 zero", kU32, {{"k", 0}}, "= 0"},
      {"u32 largest", kU32, {{"k", 4294967295u}}, "= 4294967295"},
      {"u32 too large",
       kU32,
       {{"k", 4294967296u}},
       kPrefix + "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", kU32, {{"k", -1}}, kPrefix + "invalid value: integer `-1`, expected u32"},
      {"u32 float",
       kU32,
       {{"k", 2.0}},
       kPrefix + "invalid type: floating point `2.0`, expected u32"},
      {"u32 text", kU32, {{"k", "3"}}, kPrefix + "invalid type: string \"3\", expected u32"},
      {"u32 absent", kU32, Json::object(), kPrefix + "command c missing required key k"},
      {"optional u32 null", kOptU32, {{"k", nullptr}}, "= nothing"},
      {"optional u32 negative",
       kOptU32,
       {{"k", -2}},
       kPrefix + "invalid value: integer `-2`, expected u32"},

      {"i32 largest", kI32, {{"k", 2147483647}}, "= 2147483647"},
      {"i32 smallest", kI32, {{"k", -2147483648LL}}, "= -2147483648"},
      {"i32 too large",
       kI32,
       {{"k", 2147483648LL}},
       kPrefix + "invalid value: integer `2147483648`, expected i32"},
      {"i32 too small",
       kI32,
       {{"k", -2147483649LL}},
       kPrefix + "invalid value: integer `-2147483649`, expected i32"},
      {"i32 float",
       kI32,
       {{"k", 1.5}},
       kPrefix + "invalid type: floating point `1.5`, expected i32"},
      {"i32 null", kI32, {{"k", nullptr}}, kPrefix + "invalid type: null, expected i32"},

      {"f64", kF64, {{"k", 1.5}}, "= 1.5"},
      {"f64 from an integer", kF64, {{"k", 3}}, "= 3.0"},
      {"f64 infinite",
       kF64,
       {{"k", INFINITY}},
       kPrefix + "invalid value: expected a finite number"},
      {"f64 text", kF64, {{"k", "wide"}}, kPrefix + "invalid type: string \"wide\", expected f64"},
      {"optional f64 null", kOptF64, {{"k", nullptr}}, "= nothing"},
      {"optional f64 boolean",
       kOptF64,
       {{"k", true}},
       kPrefix + "invalid type: boolean `true`, expected f64"},

      {"bool", kBool, {{"k", true}}, "= true"},
      {"bool text",
       kBool,
       {{"k", "yes"}},
       kPrefix + "invalid type: string \"yes\", expected a boolean"},
      {"bool, bytes payload", kBool, Json::object(),
       kPrefix + "command c expected a value for key k but the IPC call used a bytes payload",
       true},
      {"optional bool absent", kOptBool, Json::object(), "= nothing"},
      {"optional bool number",
       kOptBool,
       {{"k", 1}},
       kPrefix + "invalid type: integer `1`, expected a boolean"},

      {"string list", kStringList, {{"k", {"a", "b"}}}, "= [\"a\",\"b\"]"},
      {"string list empty", kStringList, {{"k", Json::array()}}, "= []"},
      {"string list, one text",
       kStringList,
       {{"k", "a/b"}},
       kPrefix + "invalid type: string \"a/b\", expected a sequence"},
      {"string list, an item",
       kStringList,
       {{"k", {"a", 2}}},
       kPrefix + "invalid type: integer `2`, expected a string"},
      {"u32 list, an item",
       kU32List,
       {{"k", {1, -1}}},
       kPrefix + "invalid value: integer `-1`, expected u32"},

      {"bytes", kBytes, {{"k", {0, 1, 255}}}, "= [0,1,255]"},
      {"bytes, too large",
       kBytes,
       {{"k", {1, 256}}},
       kPrefix + "invalid value: integer `256`, expected u8"},
      {"bytes, far too large",
       kBytes,
       {{"k", {4294967296u}}},
       kPrefix + "invalid value: integer `4294967296`, expected u8"},
      {"bytes, negative",
       kBytes,
       {{"k", {-1}}},
       kPrefix + "invalid value: integer `-1`, expected u8"},
      {"bytes, a float",
       kBytes,
       {{"k", {1.5}}},
       kPrefix + "invalid type: floating point `1.5`, expected u8"},
      {"bytes, a text",
       kBytes,
       {{"k", {"a"}}},
       kPrefix + "invalid type: string \"a\", expected u8"},
      {"bytes, not a list",
       kBytes,
       {{"k", 5}},
       kPrefix + "invalid type: integer `5`, expected a sequence"},

      {"channel", kChannel, {{"k", "__CHANNEL__:7"}}, "= 7"},
      {"channel without an id",
       kChannel,
       {{"k", "__CHANNEL__:"}},
       kPrefix + "invalid type: string \"__CHANNEL__:\", expected a channel"},
      {"channel as a number",
       kChannel,
       {{"k", 7}},
       kPrefix + "invalid type: integer `7`, expected a channel"},
      {"channel absent", kChannel, Json::object(), kPrefix + "command c missing required key k"},
  };
  // A fresh Invoke per row keeps one row's payload or bytes flag from reaching the next.
  for (const auto& c : cases) {
    Invoke call;
    // This command name is the 'c' that appears in every expected message.
    call.cmd = "c";
    call.payload.json = c.payload;
    call.payload.is_bytes = c.bytes;
    EXPECT_EQ(c.read(call), c.expected) << c.what;
  }
}

}  // namespace
