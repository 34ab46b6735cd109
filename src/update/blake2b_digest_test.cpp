#include "update/blake2b_digest.hpp"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstdlib>
#include <string>

namespace morvella::update {
namespace {

std::string hex(const Blake2b512::Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

// The digest of `data` given in pieces of `piece` bytes.
std::string digest_of(Blake2b512::Engine engine, const std::string& data, std::size_t piece) {
  Blake2b512 digest = Blake2b512::start(engine);
  for (std::size_t at = 0; at < data.size(); at += piece) {
    digest.update(std::string_view(data).substr(at, piece));
  }
  auto bytes = digest.finish();
  return bytes ? hex(*bytes) : "failed";
}

TEST(Blake2b512, BothLibrariesGiveTheStandardDigestWhateverThePieces) {
  std::string large(3 * 1024 * 1024 + 7, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + i / 977);
  const std::string large_digest = digest_of(Blake2b512::Engine::libsodium, large, large.size());
  struct Case {
    std::string data;
    std::size_t piece;
    std::string expected;
  };
  const Case cases[] = {
      // The published BLAKE2b-512 values of "" and "abc".
      {"", 1,
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
       "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      {"abc", 1,
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
       "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      // Pieces that do not line up with the 128-byte block.
      {large, 16411, large_digest},
      {large, 1 << 20, large_digest},
  };
  for (auto engine : {Blake2b512::Engine::openssl, Blake2b512::Engine::libsodium}) {
    for (const Case& c : cases) {
      EXPECT_EQ(digest_of(engine, c.data, c.piece), c.expected)
          << "engine " << static_cast<int>(engine) << ", " << c.data.size()
          << " bytes in pieces of " << c.piece;
    }
  }
}

// Also run with an OpenSSL configuration that offers no BLAKE2b (see CMakeLists.txt).
TEST(Blake2b512, OpensslIsUsedWhereItOffersTheDigestAndAFinishedDigestGivesNothingMore) {
  const bool openssl_has_none = std::getenv("MORVELLA_OPENSSL_WITHOUT_BLAKE2B") != nullptr;
  EXPECT_EQ(Blake2b512::start().engine(),
            openssl_has_none ? Blake2b512::Engine::libsodium : Blake2b512::Engine::openssl);
  // Nothing is left behind for a later TLS call on this thread to take for its own failure.
  EXPECT_EQ(ERR_peek_error(), 0U);
  EXPECT_EQ(Blake2b512::start(Blake2b512::Engine::libsodium).engine(),
            Blake2b512::Engine::libsodium);
  Blake2b512 digest = Blake2b512::start();
  digest.update("abc");
  EXPECT_TRUE(digest.finish());
  EXPECT_FALSE(digest.finish());
}

}  // namespace
}  // namespace morvella::update
