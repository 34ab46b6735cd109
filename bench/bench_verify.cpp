// Verifying a pre-hashed update signature over a 512 MiB archive, beside BLAKE2b-512 alone over
// the same bytes, from OpenSSL (the digest the verification uses) and from libsodium (the one it
// used before). The verification should cost the hash plus two Ed25519 checks.
// Each is run three times, alternating, and the fastest run of each is reported, so that load
// from other processes on the machine distorts the comparison as little as possible.

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <string>

#include "support/base64.hpp"
#include "update/signature.hpp"
#include "update/testing/test_signer.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double milliseconds_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string blake2b_512(const std::string& data) {
  std::string digest(64, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                     reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
  return digest;
}

std::string openssl_blake2b_512(const std::string& data) {
  std::string digest(64, '\0');
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(digest.data()), &size,
                 EVP_blake2b512(), nullptr) != 1) {
    digest.clear();
  }
  return digest;
}

}  // namespace

int main() {
  if (sodium_init() < 0) return 1;
  constexpr std::size_t kSize = std::size_t{512} << 20;
  std::string archive(kSize, '\0');
  randombytes_buf_deterministic(reinterpret_cast<unsigned char*>(archive.data()), archive.size(),
                                std::array<unsigned char, randombytes_SEEDBYTES>{}.data());

  const auto signer = morvella::update::testing::TestSigner::generate();
  const std::string key = signer.public_key_text();
  const std::string signature = morvella::base64_encode(
      signer.signature_file_for_digest(blake2b_512(archive), "timestamp:0\tfile:bench.tar.gz"));

  double verify_ms = 1e300;
  double hash_ms = 1e300;
  double sodium_hash_ms = 1e300;
  // Written to memory the compiler must keep, so that the hashing is not optimised away.
  volatile unsigned char sink = 0;
  for (int run = 0; run < 3; ++run) {
    auto start = Clock::now();
    const morvella::Status verified =
        morvella::update::verify_update_signature(archive, signature, key);
    verify_ms = std::min(verify_ms, milliseconds_since(start));
    if (!verified) {
      std::fprintf(stderr, "verification failed: %s\n", verified.error().message.c_str());
      return 1;
    }
    start = Clock::now();
    const std::string digest = openssl_blake2b_512(archive);
    hash_ms = std::min(hash_ms, milliseconds_since(start));
    if (digest != blake2b_512(archive)) {
      std::fprintf(stderr, "the two BLAKE2b-512 digests differ\n");
      return 1;
    }
    start = Clock::now();
    sink = sink ^ static_cast<unsigned char>(blake2b_512(archive)[0]);
    sodium_hash_ms = std::min(sodium_hash_ms, milliseconds_since(start));
  }
  std::printf("figure verify_512mib = %.0f ms\n", verify_ms);
  std::printf("figure blake2b_512mib = %.0f ms\n", hash_ms);
  std::printf("figure verify_ratio = %.3f x\n", verify_ms / hash_ms);
  std::printf("figure libsodium_blake2b_512mib = %.0f ms\n", sodium_hash_ms);
  std::printf("figure verify_vs_libsodium_blake2b_ratio = %.3f x\n", verify_ms / sodium_hash_ms);
  return 0;
}
