#include "webshell/bridge_message.h"

#include <sodium.h>

namespace webshell {

namespace {

common::Result<std::string> decode_base64(const std::string& text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return common::make_error("bytes payload is not Base64");
  }
  out.resize(len);
  return out;
}

}  // namespace

common::Result<BridgeMessage> decode_bridge_message(std::string_view text) {
  Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return common::make_error("message is not a JSON object");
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
  auto bytes = doc.find("bytes");
  auto payload = doc.find("payload");
  if (bytes != doc.end()) {
    if (!bytes->is_string()) return common::make_error("bytes payload is not a string");
    auto decoded = decode_base64(bytes->get<std::string>());
    if (!decoded) return common::make_error(decoded.error());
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
