/*
 * Builds minisign key and signature texts around one Ed25519 key held in memory, using libsodium.
 * For a signature file, the data or its digest is signed and the result is prefixed with a tag and
 * the key id. A second signature then covers the first one plus the trusted comment, and both are
 * Base64-encoded into the final text.
 */
#include "update/publish/minisign_writer.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>

#include "support/base64.hpp"

namespace morvella::publish {
namespace {

std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

MinisignWriter::MinisignWriter(const KeyId& key_id, const SecretKey& secret_key)
    : key_id_(key_id), secret_key_(secret_key) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result
  // counts as failure.
  if (sodium_init() < 0) std::abort();
}

// A plain fill just before destruction could be optimised away; sodium_memzero is not. Each copy
// of a writer wipes its own key bytes.
MinisignWriter::~MinisignWriter() { sodium_memzero(secret_key_.data(), secret_key_.size()); }

std::string MinisignWriter::blake2b_512(std::string_view data) {
  unsigned char digest[64];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  return bytes_of(digest, sizeof digest);
}

std::string MinisignWriter::sign(std::string_view message) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_key_.data());
  return bytes_of(signature, sizeof signature);
}

std::string MinisignWriter::key_id_text() const {
  std::uint64_t id = 0;
  // Reads the id as a little-endian number, last byte first: bytes 01 02 00 00 00 00 00 00 give
  // 0000000000000201.
  for (int i = 7; i >= 0; --i) id = (id << 8) | key_id_[static_cast<std::size_t>(i)];
  char text[17];
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
  return text;
}

std::string MinisignWriter::public_key_file() const {
  // The secret key's second half is the public key, so it is copied, not derived. The line is 2 +
  // 8 + 32 = 42 bytes before Base64.
  const std::string line =
      "Ed" + bytes_of(key_id_.data(), key_id_.size()) + bytes_of(secret_key_.data() + 32, 32);
  return "untrusted comment: minisign public key " + key_id_text() + "\n" + base64_encode(line) +
         "\n";
}

std::string MinisignWriter::signature_line_bytes(std::string_view data, SignMode mode) const {
  const bool prehashed = mode == SignMode::prehashed;
  const std::string signature = sign(prehashed ? blake2b_512(data) : std::string(data));
  return std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id_.data(), key_id_.size()) +
         signature;
}

std::string MinisignWriter::global_signature(std::string_view signature_line_bytes,
                                             std::string_view trusted_comment) const {
  // Skips the 2-byte tag and 8-byte key id to reach the signature. Fewer than 10 bytes of input
  // make substr throw std::out_of_range.
  return sign(std::string(signature_line_bytes.substr(10)) + std::string(trusted_comment));
}

std::string MinisignWriter::assemble(std::string_view signature_line_bytes,
                                     std::string_view trusted_comment,
                                     std::string_view global_signature) {
  return "untrusted comment: signature from minisign secret key\n" +
         base64_encode(signature_line_bytes) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" +
         base64_encode(global_signature) + "\n";
}

std::string MinisignWriter::signature_file(std::string_view data, std::string_view trusted_comment,
                                           SignMode mode) const {
  const std::string line = signature_line_bytes(data, mode);
  return assemble(line, trusted_comment, global_signature(line, trusted_comment));
}

// Signs the digest as given, so it must be the raw 64 bytes that blake2b_512() returns, not hex
// text.
std::string MinisignWriter::signature_file_for_digest(std::string_view blake2b_512,
                                                      std::string_view trusted_comment) const {
  const std::string line = "ED" + bytes_of(key_id_.data(), key_id_.size()) + sign(blake2b_512);
  return assemble(line, trusted_comment, global_signature(line, trusted_comment));
}

}  // namespace morvella::publish
