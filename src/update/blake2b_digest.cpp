#include "update/blake2b_digest.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sodium.h>

namespace morvella::update {
namespace {

struct ContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using OpensslContext = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// A context with BLAKE2b-512 started, or none when this OpenSSL does not offer it.
OpensslContext start_openssl() {
  OpensslContext context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_blake2b512(), nullptr) != 1) {
    // The refusal leaves an entry in this thread's OpenSSL error queue, where a later TLS call
    // on the same thread could take it for its own failure.
    ERR_clear_error();
    return {};
  }
  return context;
}

}  // namespace

struct Blake2b512::State {
  OpensslContext openssl;             // set when OpenSSL computes the digest
  crypto_generichash_state sodium{};  // otherwise libsodium
  bool failed = false;
};

Blake2b512::Blake2b512(std::unique_ptr<State> state) : state_(std::move(state)) {}
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;
Blake2b512::~Blake2b512() = default;

Blake2b512 Blake2b512::start(Engine preferred) {
  auto state = std::make_unique<State>();
  if (preferred == Engine::openssl) state->openssl = start_openssl();
  if (!state->openssl) {
    state->failed = sodium_init() < 0 ||
                    crypto_generichash_init(&state->sodium, nullptr, 0, Bytes().size()) != 0;
  }
  return Blake2b512(std::move(state));
}

Blake2b512::Engine Blake2b512::engine() const {
  return state_->openssl ? Engine::openssl : Engine::libsodium;
}

void Blake2b512::update(std::string_view bytes) {
  if (state_->failed) return;
  if (state_->openssl) {
    state_->failed = EVP_DigestUpdate(state_->openssl.get(), bytes.data(), bytes.size()) != 1;
  } else {
    state_->failed = crypto_generichash_update(&state_->sodium,
                                               reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size()) != 0;
  }
}

std::optional<Blake2b512::Bytes> Blake2b512::finish() {
  Bytes digest{};
  if (state_->failed) return std::nullopt;
  state_->failed = true;  // once only
  if (state_->openssl) {
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->openssl.get(), digest.data(), &size) != 1 ||
        size != digest.size()) {
      return std::nullopt;
    }
  } else if (crypto_generichash_final(&state_->sodium, digest.data(), digest.size()) != 0) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace morvella::update
