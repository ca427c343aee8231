#include "webshell/bridge_message.h"

#include <algorithm>

#include "common/base64.h"
#include "common/text.h"

namespace webshell {

namespace {

struct Scanned {
  std::string text;  // the message with every lone surrogate escape written as U+FFFD
  int depth = 0;     // deepest nesting of arrays and objects
};

// The UTF-16 unit of a "\uXXXX" escape at `at` (which points at the backslash), or -1.
long escaped_unit(std::string_view s, size_t at) {
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  long unit = 0;
  for (size_t i = at + 2; i < at + 6; ++i) {
    int d = common::hex_digit_value(static_cast<unsigned char>(s[i]));
    if (d < 0) return -1;
    unit = unit * 16 + d;
  }
  return unit;
}

// One pass, without recursion: the JSON parser refuses a lone surrogate escape (which the page's
// JSON.stringify writes for a string cut in the middle of a pair), and the nesting depth is known
// before the payload is handed on (the parser and the value's destruction do not recurse; copies
// and dumps do).
Scanned scan_json(std::string_view in) {
  Scanned out;
  out.text.assign(in.data(), in.size());
  std::string& s = out.text;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (!in_string) {
      if (c == '"')
        in_string = true;
      else if (c == '[' || c == '{')
        out.depth = std::max(out.depth, ++depth);
      else if (c == ']' || c == '}')
        --depth;
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\' || i + 1 >= s.size()) continue;
    long unit = escaped_unit(s, i);
    if (unit < 0) {
      ++i;  // a two-character escape such as \" or \\ ; the parser judges the rest
      continue;
    }
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      long next = escaped_unit(s, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        i += 11;  // a whole pair
        continue;
      }
    }
    if (high || low) s.replace(i, 6, "\\ufffd");
    i += 5;
  }
  return out;
}

}  // namespace

common::Result<BridgeMessage> decode_bridge_message(std::string_view text) {
  Scanned scanned = scan_json(text);
  const std::string& json = scanned.text;
  Json doc = Json::parse(json.begin(), json.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object())
    return common::make_error("message is not a JSON object");
  BridgeMessage m;
  auto key = doc.find("key");
  auto id = doc.find("id");
  auto cmd = doc.find("cmd");
  auto href = doc.find("href");
  if (key == doc.end() || !key->is_string()) return common::make_error("message has no key");
  if (id == doc.end() || !id->is_number_integer()) return common::make_error("message has no id");
  if (cmd == doc.end() || !cmd->is_string()) return common::make_error("message has no command");
  if (href == doc.end() || !href->is_string()) return common::make_error("message has no location");
  m.key = key->get<std::string>();
  m.id = id->get<std::int64_t>();
  m.cmd = cmd->get<std::string>();
  m.href = href->get<std::string>();
  auto own = doc.find("own");
  m.own = own != doc.end() && own->is_boolean() && own->get<bool>();
  // The message object itself is one level; only the payload nests below it.
  if (scanned.depth > kMaxPayloadDepth + 1) {
    m.problem = "invalid bridge message: payload nested deeper than " +
                std::to_string(kMaxPayloadDepth) + " levels";
    return m;
  }
  auto bytes = doc.find("bytes");
  auto payload = doc.find("payload");
  if (bytes != doc.end()) {
    if (!bytes->is_string()) {
      m.problem = "invalid bridge message: bytes payload is not a string";
      return m;
    }
    // Strict: no white space, no bits past the last byte.
    auto decoded = common::decode_base64(bytes->get<std::string>());
    if (!decoded) {
      m.problem = "invalid bridge message: bytes payload is not Base64";
      return m;
    }
    m.payload.is_bytes = true;
    m.payload.bytes = std::move(decoded).value();
  } else if (payload != doc.end()) {
    m.payload.json = std::move(*payload);
  } else {
    m.payload.json = Json::object();
  }
  return m;
}

std::string encode_reply_ok(std::int64_t id, const Json& value) {
  Json r = {{"id", id}, {"ok", true}, {"value", value}};
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply_error(std::int64_t id, std::string_view error) {
  Json r = {{"id", id}, {"ok", false}, {"error", std::string(error)}};
  return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode_reply_drop() { return R"({"drop":true})"; }

bool bridge_keys_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

CallKey split_call_key(std::string_view key) {
  CallKey k;
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return k;
  k.is_plugin = true;
  std::string_view rest = key.substr(prefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    k.module = std::string(rest);
    return k;
  }
  k.module = std::string(rest.substr(0, bar));
  std::string_view after = rest.substr(bar + 1);
  auto next = after.find('|');
  k.command = std::string(next == std::string_view::npos ? after : after.substr(0, next));
  return k;
}

}  // namespace webshell
