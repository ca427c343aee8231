#pragma once
// Verification of minisign signatures (Ed25519; "Ed" signs the bytes, "ED" their BLAKE2b-512
// digest). One function per step, so a caller can tell where a package was refused; the texts
// are the ones pages see.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace updater {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  std::array<uint8_t, 2> algorithm{};  // "Ed" or "ED"
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // without "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

enum class VerifyStep {
  load_key,
  load_signature,
  compare_key_ids,
  verify_signature,
  verify_comment
};
const char* step_name(VerifyStep step);

// `text` is the Base64 text of a public key file.
common::Result<PublicKey> load_public_key(std::string_view text);
// `text` is the Base64 text of a signature file.
common::Result<Signature> load_signature(std::string_view text);
common::Result<void> compare_key_ids(const PublicKey& key, const Signature& sig);
common::Result<void> verify_signature(const PublicKey& key, const Signature& sig,
                                      std::string_view bytes);
common::Result<void> verify_trusted_comment(const PublicKey& key, const Signature& sig);

// All steps in order. `failed_step`, when given, is set to the step that refused.
common::Result<void> verify(std::string_view bytes, std::string_view signature_text,
                            std::string_view pubkey_text, VerifyStep* failed_step = nullptr);

}  // namespace updater
