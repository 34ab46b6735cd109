#pragma once
// Checking an update archive against its minisign signature and the compiled-in public key.
//
// Both texts are the standard Base64 encoding of a whole minisign file: the public key file
// (untrusted comment, key line) and the signature file (untrusted comment, signature line,
// trusted comment, global signature). Signatures tagged "ED" sign the BLAKE2b-512 digest of the
// data, legacy ones tagged "Ed" the data itself; the global signature covers the signature bytes
// and the trusted comment.
//
//   Status ok = verify_update_signature(archive_bytes, offer.signature, settings.pubkey);
//   if (!ok) return ok.error();   // e.g. "The signature verification failed"
//
// Failures are reported in a fixed order: the public key text before the signature text, and a
// key-id mismatch before any cryptographic check.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 2> algorithm{};  // "Ed" or "ED"
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};  // Ed25519
};

struct MinisignSignature {
  std::array<std::uint8_t, 2> algorithm{};  // "Ed" (legacy) or "ED" (pre-hashed)
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<std::uint8_t, 64> global_signature{};

  bool prehashed() const { return algorithm[1] == 'D'; }
};

// Readers of the decoded file texts. Any structural fault reads "Invalid encoding in minisign
// data"; a signature tag other than "Ed" or "ED" reads "This signature algorithm is not supported
// by this implementation".
Result<MinisignPublicKey> read_public_key_file(std::string_view file_text);
Result<MinisignSignature> read_signature_file(std::string_view file_text);

// The configured texts: Base64 (the decoder's texts), then UTF-8 (a text naming the Base64 text
// as given), then the file reader above.
Result<MinisignPublicKey> decode_public_key(std::string_view key_text);
Result<MinisignSignature> decode_signature(std::string_view signature_text);

// A check fed with the data piece by piece. Pre-hashed signatures only keep the running digest;
// legacy signatures need the whole data at the end, so the pieces are kept until `finish`.
class SignatureCheck {
 public:
  // Reads the key, then the signature, then compares the key ids.
  static Result<SignatureCheck> prepare(std::string_view signature_text,
                                        std::string_view public_key_text);
  SignatureCheck(SignatureCheck&&) noexcept;
  SignatureCheck& operator=(SignatureCheck&&) noexcept;
  ~SignatureCheck();

  void update(std::string_view chunk);
  // Verifies the signature over everything given to `update`, then the global signature.
  Status finish();

 private:
  struct State;
  explicit SignatureCheck(std::unique_ptr<State> state);
  friend Status verify_update_signature(std::string_view, std::string_view, std::string_view);
  Status finish_over(std::string_view whole_data);

  std::unique_ptr<State> state_;
};

// Verifies `data` (held once in memory, never copied) against the two configured texts.
Status verify_update_signature(std::string_view data, std::string_view signature_text,
                               std::string_view public_key_text);

}  // namespace morvella::update
