/*
 * Builds test inputs in memory. base64() wraps libsodium's original-alphabet encoder. Signer makes
 * a fresh Ed25519 key and writes minisign-style key and signature files, both Base64-encoded the
 * way verify() takes them. package() writes a pax tar, gzipped by default, from an ordered list of
 * Entry values made by dir(), file() and symlink_to(). TempDir gives each test its own folder,
 * removed through updater::remove_tree.
 */
#pragma once
// Test helpers: a minisign signer and a gzip+tar package builder, both in memory.
#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "updater/install.h"

namespace testing_support {

inline std::string base64(const std::string& bytes) {
  // sodium_init must succeed before any libsodium call; repeated calls just return 1, so each
  // entry point calls it.
  if (sodium_init() < 0) std::abort();
  // ENCODED_LEN counts the terminating NUL; for example, 3 bytes give 4 symbols plus 1. That is
  // why the string is shortened by one after encoding.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct Signer {
  // The key id is random rather than derived from the key, so two Signers almost surely differ in
  // id; WrongKeyIsRefused relies on that.
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, 32> pk{};
  std::array<unsigned char, 64> sk{};

  Signer() {
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  std::string raw(const unsigned char* p, size_t n) const {
    return std::string(reinterpret_cast<const char*>(p), n);
  }

  // Base64 of the public key file.
  std::string pubkey_text() const {
    // The blob is 42 bytes: "Ed", the 8-byte key id and the 32-byte public key. The key file's
    // second line is its Base64.
    std::string blob = "Ed" + raw(key_id.data(), 8) + raw(pk.data(), 32);
    return base64("untrusted comment: minisign public key\n" + base64(blob) + "\n");
  }

  struct Parts {
    std::string algorithm = "ED";
    std::string comment = "timestamp:1700000000\tfile:app.tar.gz";
    // Applied after signing, to make tampered files.
    std::string replaced_comment;
    bool crlf = false;
  };

  // With "ED", the message is first reduced to a 64-byte crypto_generichash; any other algorithm
  // code signs the raw bytes. The global signature covers the 64 signature bytes followed by the
  // comment text, without the "trusted comment: " prefix.
  std::string signature_file(const std::string& bytes, const Parts& parts) const {
    const unsigned char* message = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t message_size = bytes.size();
    unsigned char digest[64];
    if (parts.algorithm == "ED") {
      crypto_generichash(digest, 64, message, message_size, nullptr, 0);
      message = digest;
      message_size = 64;
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, message, message_size, sk.data());
    std::string global_message = raw(sig, 64) + parts.comment;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr,
                         reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), sk.data());
    // The replacement is written only into the file text, after both signatures are made, so the
    // global signature no longer matches it. An empty replaced_comment means no replacement.
    std::string comment = parts.replaced_comment.empty() ? parts.comment : parts.replaced_comment;
    // crlf changes the end of every line, the last one included.
    std::string nl = parts.crlf ? "\r\n" : "\n";
    return "untrusted comment: signature from minisign secret key" + nl +
           base64(parts.algorithm + raw(key_id.data(), 8) + raw(sig, 64)) + nl +
           "trusted comment: " + comment + nl + base64(raw(global, 64)) + nl;
  }

  std::string sign(const std::string& bytes, const Parts& parts) const {
    return base64(signature_file(bytes, parts));
  }
  std::string sign(const std::string& bytes) const { return sign(bytes, Parts{}); }
};

struct Entry {
  std::string path;
  // An AE_IF* file type. In package(), a non-empty hardlink takes precedence over it.
  mode_t type = AE_IFREG;
  int perm = 0644;
  std::string data;
  std::string link;      // symlink target
  std::string hardlink;  // hard link target
};

inline Entry dir(std::string path, int perm = 0755) {
  return Entry{std::move(path), AE_IFDIR, perm, "", "", ""};
}
inline Entry file(std::string path, std::string data, int perm = 0644) {
  return Entry{std::move(path), AE_IFREG, perm, std::move(data), "", ""};
}
inline Entry symlink_to(std::string path, std::string target) {
  return Entry{std::move(path), AE_IFLNK, 0777, "", std::move(target), ""};
}

// libarchive write callback: user is the std::string given to archive_write_open, and all n bytes
// are reported as written.
inline la_ssize_t append_to_string(archive*, void* user, const void* buf, size_t n) {
  static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
  return static_cast<la_ssize_t>(n);
}

// A gzip-compressed (or, with gzip=false, plain) pax tar archive of `entries`, in order.
inline std::string package(const std::vector<Entry>& entries, bool gzip = true, int level = 6) {
  std::string out;
  archive* a = archive_write_new();
  if (gzip) {
    archive_write_add_filter_gzip(a);
    archive_write_set_filter_option(a, "gzip", "compression-level", std::to_string(level).c_str());
  }
  // pax_restricted writes plain ustar headers and adds pax extensions only for entries that need
  // them.
  archive_write_set_format_pax_restricted(a);
  // With 1, the output ends right after the last block instead of being padded to a full record.
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open(a, &out, nullptr, append_to_string, nullptr) != ARCHIVE_OK)
    throw std::runtime_error(archive_error_string(a));
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, static_cast<mode_t>(e.perm));
    // A fixed mtime keeps entry headers the same whenever the test runs.
    archive_entry_set_mtime(entry, 1700000000, 0);
    // Hard links and symlinks carry no data, so their size is 0. A regular file declares its full
    // data size, which archive_write_data must then supply.
    if (!e.hardlink.empty()) {
      archive_entry_set_hardlink(entry, e.hardlink.c_str());
      archive_entry_set_size(entry, 0);
    } else if (e.type == AE_IFLNK) {
      archive_entry_set_symlink(entry, e.link.c_str());
      archive_entry_set_size(entry, 0);
    } else if (e.type == AE_IFREG) {
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    } else {
      archive_entry_set_size(entry, 0);
    }
    if (archive_write_header(a, entry) != ARCHIVE_OK)
      throw std::runtime_error(archive_error_string(a));
    // Empty regular files and hard links get no data call, which matches their declared size.
    if (e.type == AE_IFREG && e.hardlink.empty() && !e.data.empty())
      archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing flushes the compressor and the final blocks into out, so out is complete only after
  // this call.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// A fresh temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    const char* t = std::getenv("TMPDIR");
    // An empty TMPDIR is treated as unset.
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/updater-test-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, which is why the template is a mutable std::string.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() { updater::remove_tree(path_); }
  // Copying is deleted because each copy's destructor would remove the same tree.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

}  // namespace testing_support
