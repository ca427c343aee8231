#pragma once
// The messages between the relay script and the shell, as text. Kept apart from GTK so that the
// decoding can be tested and fuzzed on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "webshell/invoke.h"

namespace webshell {

// Payloads may nest no deeper than this: copying, serialising and comparing JSON values recurse.
constexpr int kMaxPayloadDepth = 512;

struct BridgeMessage {
  std::string key;
  std::int64_t id = 0;
  std::string cmd;
  Payload payload;
  std::string href;  // the relay's own location: where the calling document is
  bool own = false;  // sent by the relay itself, not on behalf of the page
  // Set when the call has a usable id but its payload cannot be used; the call is answered with it.
  std::optional<std::string> problem;
};

// Fails only when the text gives no call to answer (not a JSON object, no key, id, command or
// location). Lone UTF-16 surrogates in strings become U+FFFD, as the web platform's encoders make
// them.
common::Result<BridgeMessage> decode_bridge_message(std::string_view text);

std::string encode_reply_ok(std::int64_t id, const Json& value);
std::string encode_reply_error(std::int64_t id, std::string_view error);
std::string encode_reply_drop();

// Compares in time independent of where the texts differ.
bool bridge_keys_equal(std::string_view a, std::string_view b);

struct CallKey {
  bool is_plugin = false;
  std::string module;   // between "plugin:" and the first "|"
  std::string command;  // after that "|" up to the next "|" or the end
};
CallKey split_call_key(std::string_view key);

}  // namespace webshell
