// Whatever a page manages to send, decoding answers a value or an error and never crashes; every
// decoded call can be split and its arguments read.
#include <cstddef>
#include <cstdint>
#include <string>

#include "webshell/arguments.h"
#include "webshell/bridge_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto m = webshell::decode_bridge_message(text);
  if (!m.ok()) return 0;
  webshell::CallKey key = webshell::split_call_key(m->cmd);
  if (key.is_plugin && m->cmd.compare(0, 7, "plugin:") != 0) __builtin_trap();
  webshell::Invoke call;
  call.cmd = m->cmd;
  call.payload = m->payload;
  for (const char* k : {"label", "url", "title", "profile"}) {
    auto v = webshell::arg_string(call, k);
    (void)v;
    auto o = webshell::arg_opt_string(call, k);
    (void)o;
  }
  // A reply for any decoded id and text must itself be readable JSON.
  std::string reply = webshell::encode_reply_error(m->id, m->cmd);
  if (webshell::Json::parse(reply, nullptr, false).is_discarded()) __builtin_trap();
  return 0;
}
