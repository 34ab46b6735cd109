#pragma once
// Writes minisign's files for an Ed25519 key: the public key file and signature files, in the
// pre-hashed form `minisign -S` writes by default or the legacy one (`-S -l`), byte for byte as
// the minisign tool lays them out, so that `minisign -V` and the updater accept them. The
// publisher's release tool signs with it, and so do the tests and benchmarks.
//
//   MinisignWriter writer(key_id, secret_key);
//   write(writer.public_key_file());
//   write(writer.signature_file(archive_bytes, "timestamp:1700000000\tfile:app.tar.gz"));

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace morvella::publish {

enum class SignMode { prehashed, legacy };

class MinisignWriter {
 public:
  using KeyId = std::array<std::uint8_t, 8>;
  // libsodium's Ed25519 secret key: the seed, then the public key.
  using SecretKey = std::array<std::uint8_t, 64>;

  MinisignWriter(const KeyId& key_id, const SecretKey& secret_key);
  MinisignWriter(const MinisignWriter& other) = default;
  MinisignWriter& operator=(const MinisignWriter& other) = default;
  ~MinisignWriter();  // wipes the secret key

  // "untrusted comment: minisign public key ID" and the key line, as `minisign -G` writes them.
  std::string public_key_file() const;
  std::string signature_file(std::string_view data, std::string_view trusted_comment,
                             SignMode mode = SignMode::prehashed) const;
  // The pre-hashed form over a digest computed elsewhere (streamed data).
  std::string signature_file_for_digest(std::string_view blake2b_512,
                                        std::string_view trusted_comment) const;

  // Pieces for hand-made files: the signature line's 74 bytes before Base64, and the global
  // signature over its signature and a trusted comment.
  std::string signature_line_bytes(std::string_view data, SignMode mode) const;
  std::string global_signature(std::string_view signature_line_bytes,
                               std::string_view trusted_comment) const;
  // A signature file from those pieces.
  static std::string assemble(std::string_view signature_line_bytes,
                              std::string_view trusted_comment, std::string_view global_signature);

  // The key id as minisign prints it: 16 upper-case hex digits.
  std::string key_id_text() const;
  const KeyId& key_id() const { return key_id_; }

  static std::string blake2b_512(std::string_view data);

 private:
  std::string sign(std::string_view message) const;  // a detached 64-byte Ed25519 signature

  KeyId key_id_{};
  SecretKey secret_key_{};
};

}  // namespace morvella::publish
