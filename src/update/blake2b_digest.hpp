#pragma once
// The running BLAKE2b-512 digest of an update archive, which a pre-hashed signature signs.
//
// OpenSSL's digest runs at about twice the speed of libsodium's on the processors measured here
// (1120 against 580 MiB/s over a 64 MiB archive), and the digest bounds how fast a download can
// end, so OpenSSL's is used. Where OpenSSL offers no BLAKE2b (a configuration that loads only a
// FIPS provider), libsodium's stands in: the function is the same, so updates still verify.
//
//   Blake2b512 digest = Blake2b512::start();
//   digest.update(chunk);                      // as often as needed
//   std::optional<Blake2b512::Bytes> d = digest.finish();   // nullopt: the library failed

#include <array>
#include <memory>
#include <optional>
#include <string_view>

namespace morvella::update {

class Blake2b512 {
 public:
  using Bytes = std::array<unsigned char, 64>;
  enum class Engine { openssl, libsodium };

  // `preferred` is for tests; OpenSSL falls back to libsodium when it has no BLAKE2b.
  static Blake2b512 start(Engine preferred = Engine::openssl);
  Blake2b512(Blake2b512&&) noexcept;
  Blake2b512& operator=(Blake2b512&&) noexcept;
  ~Blake2b512();

  void update(std::string_view bytes);
  // Once only. Nothing when the library failed at any step: no digest can be trusted then.
  std::optional<Bytes> finish();
  Engine engine() const;

 private:
  struct State;
  explicit Blake2b512(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace morvella::update
