/*
 * Checks a package against a minisign signature using libsodium's Ed25519. The key and the
 * signature each arrive as Base64 of a whole file. load_public_key and load_signature decode it,
 * split it into lines and cut the fixed-size binary lines into algorithm, key id and key or
 * signature fields. verify then runs compare_key_ids, verify_signature and verify_trusted_comment
 * in that order, stopping at the first failure.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "common/base64.h"
#include "common/utf8.h"

namespace updater {
namespace {

const char kInvalidEncoding[] = "Invalid encoding in minisign data";
const char kUnsupported[] = "This signature algorithm is not supported by this implementation";
const char kDifferentKey[] = "The signature was created with a different key than the one provided";
const char kFailed[] = "The signature verification failed";
const char kTrustedPrefix[] = "trusted comment: ";

// Through call_once, sodium_init runs once per process even when the first callers are concurrent.
// A failure aborts rather than letting verification run on an uninitialized library.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable randomness or CPU support: nothing works
  });
}

// Lines split at "\n", a "\r" before it dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
  // Example: "a\r\nb\n" gives "a" and "b". A final newline adds no empty line, but empty lines
  // between others are kept, so line positions stay fixed.
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Decodes one Base64 line of a key or signature file to exactly `size` bytes.
template <size_t N>
common::Result<std::array<uint8_t, N>> decode_exact(std::string_view line) {
  // A decoding error and a wrong length give the same message, e.g. 41 or 43 bytes where 42 are
  // expected.
  auto decoded = common::decode_base64(line);
  if (!decoded || decoded.value().size() != N) return common::make_error(kInvalidEncoding);
  std::array<uint8_t, N> out{};
  std::memcpy(out.data(), decoded.value().data(), N);
  return out;
}

// The decoded file must be valid UTF-8. The error quotes the still-encoded input.
common::Result<std::string> decode_text(std::string_view text, const char* what, const char* file) {
  auto decoded = common::decode_base64(text);
  if (!decoded) return common::make_error(decoded.error());
  if (!common::is_valid_utf8(decoded.value()))
    return common::make_error(std::string("Invalid ") + what + " \"" + std::string(text) +
                              "\": it must be the Base64 text of the " + file + ", as a string");
  return decoded;
}

}  // namespace

const char* step_name(VerifyStep step) {
  switch (step) {
    case VerifyStep::load_key:
      return "load the public key";
    case VerifyStep::load_signature:
      return "load the signature";
    case VerifyStep::compare_key_ids:
      return "compare the key ids";
    case VerifyStep::verify_signature:
      return "verify the signature";
    case VerifyStep::verify_comment:
      return "verify the trusted comment";
  }
  return "?";
}

common::Result<PublicKey> load_public_key(std::string_view text) {
  auto file = decode_text(text, "public key text", "public key file");
  if (!file) return common::make_error(file.error());
  auto lines = split_lines(file.value());
  if (lines.size() < 2) return common::make_error(kInvalidEncoding);
  auto raw = decode_exact<42>(lines[1]);
  if (!raw) return common::make_error(raw.error());
  const auto& b = raw.value();
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return common::make_error(kUnsupported);
  PublicKey key;
  std::copy(b.begin() + 2, b.begin() + 10, key.key_id.begin());
  std::copy(b.begin() + 10, b.end(), key.key.begin());
  return key;
}

common::Result<Signature> load_signature(std::string_view text) {
  auto file = decode_text(text, "signature text", "signature file");
  if (!file) return common::make_error(file.error());
  // At least four lines are needed, and any beyond them are ignored. They are a free comment, 74
  // bytes of algorithm, key id and 64-byte signature, the prefixed trusted comment, and a 64-byte
  // global signature. The algorithm is kept for verify_signature.
  auto lines = split_lines(file.value());
  if (lines.size() < 4) return common::make_error(kInvalidEncoding);
  auto raw = decode_exact<74>(lines[1]);
  if (!raw) return common::make_error(raw.error());
  std::string_view comment = lines[2];
  if (comment.substr(0, sizeof(kTrustedPrefix) - 1) != kTrustedPrefix)
    return common::make_error(kInvalidEncoding);
  auto global = decode_exact<64>(lines[3]);
  if (!global) return common::make_error(global.error());
  const auto& b = raw.value();
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return common::make_error(kUnsupported);
  Signature sig;
  std::copy(b.begin(), b.begin() + 2, sig.algorithm.begin());
  std::copy(b.begin() + 2, b.begin() + 10, sig.key_id.begin());
  std::copy(b.begin() + 10, b.end(), sig.signature.begin());
  sig.trusted_comment = std::string(comment.substr(sizeof(kTrustedPrefix) - 1));
  sig.global_signature = global.value();
  return sig;
}

common::Result<void> compare_key_ids(const PublicKey& key, const Signature& sig) {
  if (key.key_id != sig.key_id) return common::make_error(kDifferentKey);
  return {};
}

common::Result<void> verify_signature(const PublicKey& key, const Signature& sig,
                                      std::string_view bytes) {
  init_sodium();
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  int rc;
  // For D the package is hashed with crypto_generichash (BLAKE2b) to 64 bytes, and the signature
  // covers that digest. For d it covers the raw bytes; load_signature admits only these two.
  if (sig.algorithm[1] == 'D') {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, data, bytes.size(), nullptr, 0);
    rc = crypto_sign_verify_detached(sig.signature.data(), digest, sizeof digest, key.key.data());
  } else {
    rc = crypto_sign_verify_detached(sig.signature.data(), data, bytes.size(), key.key.data());
  }
  if (rc != 0) return common::make_error(kFailed);
  return {};
}

common::Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig) {
  init_sodium();
  // The global signature covers the 64 signature bytes followed by the trusted comment, so
  // changing either fails this check.
  std::string message(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  message += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size(), key.key.data()) != 0)
    return common::make_error(kFailed);
  return {};
}

common::Result<void> verify(std::string_view bytes, std::string_view signature_text,
                            std::string_view pubkey_text, VerifyStep* failed_step) {
  // failed_step may be null and is written only on failure. The key loads first, so when both the
  // key and the signature are bad, the key is reported.
  auto refuse = [&](VerifyStep step, const std::string& text) {
    if (failed_step) *failed_step = step;
    return common::Result<void>(common::make_error(text));
  };
  auto key = load_public_key(pubkey_text);
  if (!key) return refuse(VerifyStep::load_key, key.error());
  auto sig = load_signature(signature_text);
  if (!sig) return refuse(VerifyStep::load_signature, sig.error());
  if (auto r = compare_key_ids(key.value(), sig.value()); !r)
    return refuse(VerifyStep::compare_key_ids, r.error());
  if (auto r = verify_signature(key.value(), sig.value(), bytes); !r)
    return refuse(VerifyStep::verify_signature, r.error());
  if (auto r = verify_trusted_comment(key.value(), sig.value()); !r)
    return refuse(VerifyStep::verify_comment, r.error());
  return {};
}

}  // namespace updater
