/*
 * Checks verify() against signatures from testing_support::Signer. Both algorithm codes and CRLF
 * line ends pass. Changed package bytes, a foreign key, a changed trusted comment, malformed
 * signature or key files, and outer text that isn't strict Base64 of UTF-8 all fail. Where a
 * VerifyStep pointer is passed, the tests also pin which stage refused the input and the exact
 * text it gave.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "common/base64.h"
#include "support.h"

namespace updater {
namespace {

using testing_support::base64;
using testing_support::Signer;

const std::string kPackage = "the package bytes\x00\x01\x02 as downloaded";

TEST(Signature, BothAlgorithmsVerify) {
  Signer key;
  // "ED" signs a 64-byte crypto_generichash of the package, while "Ed" signs the package bytes
  // themselves; verify() must accept both.
  for (const char* alg : {"ED", "Ed"}) {
    Signer::Parts parts;
    parts.algorithm = alg;
    auto r = verify(kPackage, key.sign(kPackage, parts), key.pubkey_text());
    EXPECT_TRUE(r.ok()) << alg << ": " << r.error();
  }
  // The same signature file with \r\n line ends must also verify.
  Signer::Parts crlf;
  crlf.crlf = true;
  EXPECT_TRUE(verify(kPackage, key.sign(kPackage, crlf), key.pubkey_text()).ok());
}

TEST(Signature, AnyChangedByteFails) {
  Signer key;
  std::string sig = key.sign(kPackage);
  // Every seventh byte is flipped in turn. Each flip gets through loading and the key-id check and
  // must fail only at the signature check.
  for (size_t i = 0; i < kPackage.size(); i += 7) {
    std::string changed = kPackage;
    changed[i] ^= 0x01;
    VerifyStep step{};
    auto r = verify(changed, sig, key.pubkey_text(), &step);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The signature verification failed");
    EXPECT_EQ(step, VerifyStep::verify_signature);
  }
  EXPECT_FALSE(verify(kPackage + "x", sig, key.pubkey_text()).ok());
  EXPECT_FALSE(verify("", sig, key.pubkey_text()).ok());
}

// A signature made by someone else's key is refused even though it is sound in itself.
TEST(Signature, WrongKeyIsRefused) {
  Signer key, attacker;
  VerifyStep step{};
  // The two Signers have different random key ids, so verify() stops at compare_key_ids before it
  // tries the signature.
  auto r = verify(kPackage, attacker.sign(kPackage), key.pubkey_text(), &step);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The signature was created with a different key than the one provided");
  EXPECT_EQ(step, VerifyStep::compare_key_ids);

  // The attacker copies our key id: the signature itself then fails.
  attacker.key_id = key.key_id;
  // With matching ids, the check reaches the signature itself, which the other secret key cannot
  // satisfy.
  r = verify(kPackage, attacker.sign(kPackage), key.pubkey_text(), &step);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The signature verification failed");
  EXPECT_EQ(step, VerifyStep::verify_signature);
}

// The trusted comment (which carries, for example, the file name and time) is authenticated.
TEST(Signature, ChangedTrustedCommentIsRefused) {
  Signer key;
  Signer::Parts parts;
  // replaced_comment goes into the file after the global signature was computed over the original
  // comment. The package signature still matches, so only verify_comment can catch it.
  parts.replaced_comment = "timestamp:1900000000\tfile:app.tar.gz";
  VerifyStep step{};
  auto r = verify(kPackage, key.sign(kPackage, parts), key.pubkey_text(), &step);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The signature verification failed");
  EXPECT_EQ(step, VerifyStep::verify_comment);
}

// Signature files built line by line, to break one rule each.
std::string sig_file(const std::string& line2, const std::string& line3, const std::string& line4) {
  return base64("untrusted comment: x\n" + line2 + "\n" + line3 + "\n" + line4 + "\n");
}

TEST(Signature, MalformedFilesGiveTheirText) {
  Signer key;
  // A well-formed blob is 2 algorithm bytes, 8 key-id bytes and 64 signature bytes, 74 in all, and
  // the global signature is 64 bytes. Each case below breaks one of these (73 bytes, 65 bytes) or
  // the line structure.
  std::string good_line2 = base64("ED" + std::string(8, 'k') + std::string(64, 's'));
  std::string good_line4 = base64(std::string(64, 'g'));
  struct Case {
    const char* name;
    std::string signature;
    std::string text;
    VerifyStep step;
  };
  // Every case fails at load_signature, so neither the key nor the package is ever looked at.
  const Case cases[] = {
      {"short signature line",
       sig_file(base64(std::string(73, 'x')), "trusted comment: c", good_line4),
       "Invalid encoding in minisign data", VerifyStep::load_signature},
      {"long global signature",
       sig_file(good_line2, "trusted comment: c", base64(std::string(65, 'g'))),
       "Invalid encoding in minisign data", VerifyStep::load_signature},
      {"no trusted comment prefix", sig_file(good_line2, "trusted: c", good_line4),
       "Invalid encoding in minisign data", VerifyStep::load_signature},
      {"three lines", base64("untrusted comment: x\n" + good_line2 + "\ntrusted comment: c\n"),
       "Invalid encoding in minisign data", VerifyStep::load_signature},
      {"inner line not base64", sig_file(good_line2 + "!", "trusted comment: c", good_line4),
       "Invalid encoding in minisign data", VerifyStep::load_signature},
      {"other algorithm",
       sig_file(base64("EX" + std::string(8, 'k') + std::string(64, 's')), "trusted comment: c",
                good_line4),
       "This signature algorithm is not supported by this implementation",
       VerifyStep::load_signature},
      {"lowercase algorithm",
       sig_file(base64("ed" + std::string(8, 'k') + std::string(64, 's')), "trusted comment: c",
                good_line4),
       "This signature algorithm is not supported by this implementation",
       VerifyStep::load_signature},
  };
  for (const auto& c : cases) {
    VerifyStep step{};
    auto r = verify(kPackage, c.signature, key.pubkey_text(), &step);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
    EXPECT_EQ(step, c.step) << c.name;
  }
}

TEST(Signature, MalformedKeysGiveTheirText) {
  Signer key;
  std::string sig = key.sign(kPackage);
  struct Case {
    const char* name;
    std::string pubkey;
    std::string text;
  };
  // A key file needs a second line that decodes to exactly 42 bytes: "Ed", an 8-byte key id and a
  // 32-byte public key. Lengths 41 and 43 and the algorithm "Xd" are refused, each at load_key.
  const Case cases[] = {
      {"one line", base64("untrusted comment: x\n"), "Invalid encoding in minisign data"},
      {"41 bytes", base64("c\n" + base64("Ed" + std::string(39, 'k')) + "\n"),
       "Invalid encoding in minisign data"},
      {"43 bytes", base64("c\n" + base64("Ed" + std::string(41, 'k')) + "\n"),
       "Invalid encoding in minisign data"},
      {"not Ed", base64("c\n" + base64("Xd" + std::string(40, 'k')) + "\n"),
       "This signature algorithm is not supported by this implementation"},
  };
  for (const auto& c : cases) {
    VerifyStep step{};
    auto r = verify(kPackage, sig, c.pubkey, &step);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.text) << c.name;
    EXPECT_EQ(step, VerifyStep::load_key) << c.name;
  }
}

TEST(Signature, OuterTextMustBeStrictBase64OfUtf8) {
  Signer key;
  std::string sig = key.sign(kPackage);
  // Each variant breaks strict Base64: a trailing newline, a length that is not a multiple of
  // four, a leading space, a symbol outside the alphabet, an unpadded group, or non-canonical
  // final bits. Empty text is refused as well.
  const std::string bad_base64[] = {sig + "\n", sig.substr(0, sig.size() - 1),
                                    " " + sig,  sig.substr(0, 20) + "*" + sig.substr(21),
                                    "QQ",       "QR==",
                                    ""};
  for (const auto& text : bad_base64) {
    auto r = verify(kPackage, text, key.pubkey_text());
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_NE(r.error(), "");
  }
  // "QR==" has bits set past the last byte: not canonical, refused by the decoder itself.
  EXPECT_FALSE(common::decode_base64("QR==").ok());
  EXPECT_TRUE(common::decode_base64("QQ==").ok());

  // Valid Base64 whose decoded bytes are not UTF-8: the error quotes the given text and says what
  // form was expected.
  std::string latin1 = base64("untrusted comment: caf\xe9\n");
  auto r = verify(kPackage, latin1, key.pubkey_text());
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find(latin1), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("must be the Base64 text of the signature file, as a string"),
            std::string::npos);

  // The key argument gets the same UTF-8 check, with its own message.
  auto key_not_utf8 = verify(kPackage, sig, base64("\xff\xfe\n"));
  ASSERT_FALSE(key_not_utf8.ok());
  EXPECT_NE(key_not_utf8.error().find("must be the Base64 text of the public key file"),
            std::string::npos);
}

}  // namespace
}  // namespace updater
