#pragma once
// The publisher's minisign key pair: made here or by the `minisign` tool, kept in minisign's own
// file layouts, and used to sign update archives so that `minisign -V` and the updater accept
// them. Secret key files written here are always encrypted with a password (scrypt, as minisign
// does); unencrypted ones made with `minisign -G -W` are read too.
//
//   SecretKey key = SecretKey::generate();
//   write(key.public_key_file()); write(MORVELLA_TRY(key.secret_key_file(password)));
//   SecretKey again = MORVELLA_TRY(read_secret_key_file(text, password));
//   std::string sig = again.signature_file(archive_bytes, "timestamp:…\tfile:app.tar.gz");

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "update/publish/minisign_writer.hpp"

namespace morvella::release {

// The scrypt cost of an encrypted secret key. New keys get minisign's own (about 1 GiB and a
// few seconds, so that a stolen key file resists guessing); tests may choose less.
struct KdfCost {
  std::uint64_t opslimit;
  std::uint64_t memlimit;
  static KdfCost sensitive();
  static KdfCost interactive();
};

class SecretKey {
 public:
  static SecretKey generate();
  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();  // wipes the key from memory

  // "untrusted comment: minisign public key {ID}" and the key line, as `minisign -G` writes it.
  std::string public_key_file() const;
  // The encrypted secret key file; refuses an empty password.
  Result<std::string> secret_key_file(std::string_view password,
                                      KdfCost cost = KdfCost::sensitive()) const;
  // A signature file over `data` in the pre-hashed form `minisign -S` writes by default.
  std::string signature_file(std::string_view data, std::string_view trusted_comment) const;

  // The key id as minisign prints it: 16 upper-case hex digits.
  std::string key_id_text() const;

 private:
  friend Result<SecretKey> read_secret_key_file(std::string_view, std::string_view);
  // A writer holding a copy of the key, wiped when it goes.
  publish::MinisignWriter writer() const;

  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 64> secret_{};  // libsodium's Ed25519 secret key (seed + public key)
};

// Reads a minisign secret key file; `password` is ignored for an unencrypted key. Fails with
// "Wrong password for that key" when the decrypted key does not match its checksum.
Result<SecretKey> read_secret_key_file(std::string_view file_text, std::string_view password);

}  // namespace morvella::release
