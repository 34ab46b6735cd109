#include "release/minisign_key.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/base64.hpp"

namespace morvella::release {
namespace {

// Secret key file body: algorithm "Ed", KDF "Sc" (or two zero bytes: unencrypted), checksum
// "B2", scrypt salt, opslimit and memlimit (little-endian), then key id, secret key and checksum,
// the last three XORed with the scrypt stream when encrypted.
constexpr std::size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
constexpr std::size_t kKeyNumSize = 8 + 64 + 32;
constexpr std::size_t kSecretFileSize = 2 + 2 + 2 + kSaltSize + 8 + 8 + kKeyNumSize;

std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

void put_le64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

std::uint64_t get_le64(std::string_view in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(in[i]);
  return value;
}

// BLAKE2b-256 over the algorithm, key id and secret key: detects a wrong password.
std::string checksum(std::string_view key_id, std::string_view secret) {
  std::string input = "Ed" + std::string(key_id) + std::string(secret);
  unsigned char digest[32];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(input.data()),
                     input.size(), nullptr, 0);
  return bytes_of(digest, sizeof digest);
}

Result<std::string> scrypt_stream(std::string_view password, std::string_view salt,
                                  std::uint64_t opslimit, std::uint64_t memlimit) {
  std::string stream(kKeyNumSize, '\0');
  if (crypto_pwhash_scryptsalsa208sha256(reinterpret_cast<unsigned char*>(stream.data()),
                                         stream.size(), password.data(), password.size(),
                                         reinterpret_cast<const unsigned char*>(salt.data()),
                                         opslimit, static_cast<std::size_t>(memlimit)) != 0) {
    return fail("cannot derive the key from the password (out of memory?)");
  }
  return stream;
}

void xor_into(std::string& target, std::string_view stream) {
  for (std::size_t i = 0; i < target.size(); ++i) target[i] ^= stream[i];
}

std::string key_line(const std::string& file_text) {
  std::size_t start = file_text.find('\n');
  if (start == std::string::npos) return {};
  std::size_t end = file_text.find('\n', start + 1);
  return file_text.substr(start + 1,
                          end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

SecretKey SecretKey::generate() {
  if (sodium_init() < 0) std::abort();
  SecretKey key;
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(public_key, key.secret_.data());
  randombytes_buf(key.key_id_.data(), key.key_id_.size());
  return key;
}

SecretKey::~SecretKey() { sodium_memzero(secret_.data(), secret_.size()); }

std::string SecretKey::key_id_text() const {
  char text[17];
  std::uint64_t id = get_le64(bytes_of(key_id_.data(), key_id_.size()));
  std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(id));
  return text;
}

std::string SecretKey::public_key_file() const {
  std::string line = "Ed" + bytes_of(key_id_.data(), 8) + bytes_of(secret_.data() + 32, 32);
  return "untrusted comment: minisign public key " + key_id_text() + "\n" + base64_encode(line) +
         "\n";
}

KdfCost KdfCost::sensitive() {
  return {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_SENSITIVE,
          crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_SENSITIVE};
}

KdfCost KdfCost::interactive() {
  return {crypto_pwhash_scryptsalsa208sha256_OPSLIMIT_INTERACTIVE,
          crypto_pwhash_scryptsalsa208sha256_MEMLIMIT_INTERACTIVE};
}

Result<std::string> SecretKey::secret_key_file(std::string_view password, KdfCost cost) const {
  if (password.empty()) return fail("a secret key is never stored without a password");
  if (sodium_init() < 0) std::abort();
  std::string salt(kSaltSize, '\0');
  randombytes_buf(salt.data(), salt.size());
  const std::uint64_t opslimit = cost.opslimit;
  const std::uint64_t memlimit = cost.memlimit;
  const std::string id = bytes_of(key_id_.data(), 8);
  const std::string secret = bytes_of(secret_.data(), 64);
  std::string keynum = id + secret + checksum(id, secret);
  xor_into(keynum, MORVELLA_TRY(scrypt_stream(password, salt, opslimit, memlimit)));
  std::string body = std::string("Ed") + "Sc" + "B2" + salt;
  put_le64(body, opslimit);
  put_le64(body, memlimit);
  body += keynum;
  sodium_memzero(keynum.data(), keynum.size());
  return "untrusted comment: minisign encrypted secret key\n" + base64_encode(body) + "\n";
}

Result<SecretKey> read_secret_key_file(std::string_view file_text, std::string_view password) {
  if (sodium_init() < 0) std::abort();
  auto body = base64_decode(key_line(std::string(file_text)));
  if (!body || body->size() != kSecretFileSize) return fail("not a minisign secret key file");
  std::string data(body->begin(), body->end());
  if (data.substr(0, 2) != "Ed" || data.substr(4, 2) != "B2") {
    return fail("unsupported minisign secret key algorithm");
  }
  const std::string kdf = data.substr(2, 2);
  std::string keynum = data.substr(kSecretFileSize - kKeyNumSize);
  if (kdf == "Sc") {
    const std::string salt = data.substr(6, kSaltSize);
    xor_into(keynum,
             MORVELLA_TRY(scrypt_stream(password, salt, get_le64(data.substr(6 + kSaltSize)),
                                        get_le64(data.substr(14 + kSaltSize)))));
  } else if (kdf != std::string(2, '\0')) {
    return fail("unsupported minisign key derivation");
  }
  const std::string id = keynum.substr(0, 8);
  const std::string secret = keynum.substr(8, 64);
  // minisign leaves the checksum empty in the keys it writes without a password.
  const std::string stored = keynum.substr(72, 32);
  const bool unchecked = kdf != "Sc" && stored == std::string(32, '\0');
  if (!unchecked && checksum(id, secret) != stored) return fail("Wrong password for that key");
  SecretKey key;
  std::memcpy(key.key_id_.data(), id.data(), 8);
  std::memcpy(key.secret_.data(), secret.data(), 64);
  sodium_memzero(keynum.data(), keynum.size());
  return key;
}

std::string SecretKey::sign(std::string_view message) const {
  unsigned char signature[crypto_sign_BYTES];
  crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size(), secret_.data());
  return bytes_of(signature, sizeof signature);
}

std::string SecretKey::signature_file(std::string_view data,
                                      std::string_view trusted_comment) const {
  unsigned char digest[64];
  crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                     data.size(), nullptr, 0);
  const std::string signature = sign(bytes_of(digest, sizeof digest));
  const std::string line = "ED" + bytes_of(key_id_.data(), 8) + signature;
  const std::string global = sign(signature + std::string(trusted_comment));
  return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
         "\ntrusted comment: " + std::string(trusted_comment) + "\n" + base64_encode(global) + "\n";
}

}  // namespace morvella::release
