/*
 * Makes Ed25519 signing keys and converts them to and from minisign's password-protected file
 * format. Writing puts key id, secret key and checksum into one block, XORs it with a scrypt
 * stream and encodes it behind a header; reading goes the other way and accepts the key only after
 * the checksum. Both directions use the same fixed offsets, so a change to one must be made in the
 * other. Public key files and signatures are left to a MinisignWriter built for each call.
 */
#include "release/minisign_key.hpp"

#include <sodium.h>

#include <cstdlib>
#include <cstring>

#include "release/secret_text.hpp"
#include "support/base64.hpp"
#include "update/publish/minisign_writer.hpp"

namespace morvella::release {
namespace {

// Secret key file body: algorithm "Ed", KDF "Sc" (or two zero bytes: unencrypted), checksum
// "B2", scrypt salt, opslimit and memlimit (little-endian), then key id, secret key and checksum,
// the last three XORed with the scrypt stream when encrypted.
constexpr std::size_t kSaltSize = crypto_pwhash_scryptsalsa208sha256_SALTBYTES;
// 104 bytes, encrypted or decrypted as one block.
constexpr std::size_t kKeyNumSize = 8 + 64 + 32;
// With a salt of 32 bytes this is 158: the salt starts at 6, opslimit at 38, memlimit at 46 and
// the key block at 54.
constexpr std::size_t kSecretFileSize = 2 + 2 + 2 + kSaltSize + 8 + 8 + kKeyNumSize;

// The size is given, so zero bytes do not end the text. The resulting string is not wiped, so it
// must not be used on a key block that is still in the clear.
std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Secret bytes of a fixed size, wiped when they go.
template <std::size_t N>
class WipedBytes {
 public:
  WipedBytes() = default;
  // Without copies, the one destructor reaches all the bytes this object ever held.
  WipedBytes(const WipedBytes&) = delete;
  WipedBytes& operator=(const WipedBytes&) = delete;
  // Unlike a plain memset before the end of an object's life, sodium_memzero is not optimized
  // away.
  ~WipedBytes() { sodium_memzero(bytes_.data(), N); }
  std::uint8_t* data() { return bytes_.data(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }

 private:
  std::array<std::uint8_t, N> bytes_{};
};

// Lowest byte first, whatever the machine's own order: 0x0102 appends 02, 01 and six zero bytes.
void put_le64(std::string& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// Needs at least 8 bytes and ignores what follows them, so the reader can pass the rest of the
// body. The cast keeps a byte above 0x7f from becoming a negative number that would fill the
// higher bits.
std::uint64_t get_le64(std::string_view in) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(in[i]);
  return value;
}

// BLAKE2b-256 over the algorithm, key id and secret key: detects a wrong password. Hashed in
// pieces so that the secret is never copied into a buffer of its own.
std::array<std::uint8_t, 32> checksum(const std::uint8_t* key_id, const std::uint8_t* secret) {
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, 32);
  crypto_generichash_update(&state, reinterpret_cast<const std::uint8_t*>("Ed"), 2);
  crypto_generichash_update(&state, key_id, 8);
  crypto_generichash_update(&state, secret, 64);
  std::array<std::uint8_t, 32> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  // The state has taken in the secret key, so it is wiped as well.
  sodium_memzero(&state, sizeof state);
  return digest;
}

// The scrypt stream that encrypts the key id, secret key and checksum.
Status scrypt_stream(std::string_view password, std::string_view salt, std::uint64_t opslimit,
                     std::uint64_t memlimit, WipedBytes<kKeyNumSize>& stream) {
  // The same password, salt and costs give the same stream again, which is why the file stores the
  // salt and both costs in the clear.
  if (crypto_pwhash_scryptsalsa208sha256(stream.data(), kKeyNumSize, password.data(),
                                         password.size(),
                                         reinterpret_cast<const unsigned char*>(salt.data()),
                                         opslimit, static_cast<std::size_t>(memlimit)) != 0) {
    return fail("cannot derive the key from the password (out of memory?)");
  }
  return {};
}

// XOR undoes itself, so the same call encrypts when writing and decrypts when reading.
void xor_into(WipedBytes<kKeyNumSize>& target, WipedBytes<kKeyNumSize>& stream) {
  for (std::size_t i = 0; i < kKeyNumSize; ++i) target[i] ^= stream[i];
}

// Returns the second line: "comment\nKEY\n" gives KEY, with or without the last line break. Text
// of a single line gives an empty view, which the reader refuses. The view points into file_text,
// so the key line is not copied here.
std::string_view key_line(std::string_view file_text) {
  std::size_t start = file_text.find('\n');
  if (start == std::string_view::npos) return {};
  std::size_t end = file_text.find('\n', start + 1);
  return file_text.substr(start + 1,
                          end == std::string_view::npos ? std::string_view::npos : end - start - 1);
}

}  // namespace

SecretKey SecretKey::generate() {
  // Must come before the random bytes are drawn. A repeated call returns 1, so only a negative
  // result is a failure, and no key may be made after one.
  if (sodium_init() < 0) std::abort();
  SecretKey key;
  // Needed only for the call: libsodium also stores the public key in the second half of the
  // 64-byte secret key.
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(public_key, key.secret_.data());
  // The key id is random and not derived from the key.
  randombytes_buf(key.key_id_.data(), key.key_id_.size());
  return key;
}

// Copies of a key are allowed, and each wipes its own bytes.
SecretKey::~SecretKey() { sodium_memzero(secret_.data(), secret_.size()); }

publish::MinisignWriter SecretKey::writer() const {
  return publish::MinisignWriter(key_id_, secret_);
}

std::string SecretKey::key_id_text() const { return writer().key_id_text(); }

std::string SecretKey::public_key_file() const { return writer().public_key_file(); }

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
  // A new salt for each call, so the same key and password give a different file each time.
  std::string salt(kSaltSize, '\0');
  randombytes_buf(salt.data(), salt.size());
  const std::uint64_t opslimit = cost.opslimit;
  const std::uint64_t memlimit = cost.memlimit;
  WipedBytes<kKeyNumSize> keynum;
  // Key id at 0, secret key at 8, checksum at 72, the offsets that read_secret_key_file uses.
  std::memcpy(keynum.data(), key_id_.data(), 8);
  std::memcpy(keynum.data() + 8, secret_.data(), 64);
  const auto sum = checksum(key_id_.data(), secret_.data());
  std::memcpy(keynum.data() + 72, sum.data(), sum.size());
  WipedBytes<kKeyNumSize> stream;
  // On failure both blocks are wiped on the way out, and nothing of the key has reached a string
  // yet.
  MORVELLA_TRY(scrypt_stream(password, salt, opslimit, memlimit, stream));
  xor_into(keynum, stream);
  std::string body = std::string("Ed") + "Sc" + "B2" + salt;
  put_le64(body, opslimit);
  put_le64(body, memlimit);
  body += bytes_of(keynum.data(), kKeyNumSize);  // encrypted by now
  return "untrusted comment: minisign encrypted secret key\n" + base64_encode(body) + "\n";
}

Result<SecretKey> read_secret_key_file(std::string_view file_text, std::string_view password) {
  if (sodium_init() < 0) std::abort();
  auto decoded = base64_decode(key_line(file_text));
  if (!decoded) return fail("not a minisign secret key file");
  // An unencrypted key file holds the secret key in the clear.
  const SecretText body(std::move(*decoded));
  const std::string_view data = body.view();
  // The exact size is settled before any offset is used, so the pieces taken below stay inside the
  // body.
  if (data.size() != kSecretFileSize) return fail("not a minisign secret key file");
  if (data.substr(0, 2) != "Ed" || data.substr(4, 2) != "B2") {
    return fail("unsupported minisign secret key algorithm");
  }
  const std::string_view kdf = data.substr(2, 2);
  WipedBytes<kKeyNumSize> keynum;
  std::memcpy(keynum.data(), data.data() + (kSecretFileSize - kKeyNumSize), kKeyNumSize);
  if (kdf == "Sc") {
    WipedBytes<kKeyNumSize> stream;
    MORVELLA_TRY(scrypt_stream(password, data.substr(6, kSaltSize),
                               get_le64(data.substr(6 + kSaltSize)),
                               get_le64(data.substr(14 + kSaltSize)), stream));
    xor_into(keynum, stream);
  } else if (kdf != std::string_view("\0\0", 2)) {
    return fail("unsupported minisign key derivation");
  }
  const std::uint8_t* id = keynum.data();
  const std::uint8_t* secret = keynum.data() + 8;
  const std::uint8_t* stored = keynum.data() + 72;
  // minisign leaves the checksum empty in the keys it writes without a password.
  const bool unchecked = kdf != "Sc" && sodium_is_zero(stored, 32) == 1;
  // XOR with the stream of a wrong password gives bytes that look like any others, so only the
  // checksum tells, and an encrypted key is compared in every case. sodium_memcmp takes the same
  // time wherever the bytes differ.
  if (!unchecked && sodium_memcmp(checksum(id, secret).data(), stored, 32) != 0) {
    return fail("Wrong password for that key");
  }
  // Filled only after the checks; the key block it is copied from is wiped on return.
  SecretKey key;
  std::memcpy(key.key_id_.data(), id, 8);
  std::memcpy(key.secret_.data(), secret, 64);
  return key;
}

std::string SecretKey::signature_file(std::string_view data,
                                      std::string_view trusted_comment) const {
  return writer().signature_file(data, trusted_comment);
}

}  // namespace morvella::release
