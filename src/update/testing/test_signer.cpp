/*
 * Makes minisign keys and signatures for tests, either in memory through libsodium and the
 * publishing writer or by running the minisign tool. The tool's functions keep the key pair under
 * fixed names in one directory, so minisign_generate has to come before minisign_sign.
 */
#include "update/testing/test_signer.hpp"

#include <sodium.h>

#include <cstdlib>

#include "support/base64.hpp"

namespace morvella::update::testing {

using ::morvella::testing::shell_quote;

TestSigner TestSigner::generate() {
  // A repeated call returns 1, so only a negative result is a failure.
  if (sodium_init() < 0) std::abort();
  publish::MinisignWriter::KeyId key_id{};
  publish::MinisignWriter::SecretKey secret_key{};
  // Needed only for the call: libsodium's secret key already contains the public key as its second
  // half.
  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  crypto_sign_keypair(public_key, secret_key.data());
  randombytes_buf(key_id.data(), key_id.size());
  TestSigner signer(publish::MinisignWriter(key_id, secret_key));
  sodium_memzero(secret_key.data(), secret_key.size());
  return signer;
}

std::string TestSigner::public_key_text() const { return base64_encode(public_key_file()); }

std::string TestSigner::signature_file(std::string_view data, SignMode mode,
                                       std::string_view trusted_comment) const {
  // The writer takes the comment before the mode, the reverse of this method.
  return writer_.signature_file(data, trusted_comment, mode);
}

std::string TestSigner::signature_text(std::string_view data, SignMode mode,
                                       std::string_view trusted_comment) const {
  return base64_encode(signature_file(data, mode, trusted_comment));
}

Status minisign_generate(const std::string& dir) {
  // -W leaves the secret key without a password, so nothing prompts; -f replaces an existing pair.
  return run_command("minisign -G -W -f -p " + shell_quote(dir + "/minisign.pub") + " -s " +
                     shell_quote(dir + "/minisign.key"));
}

Result<std::string> minisign_sign(const std::string& dir, const std::string& file, bool legacy,
                                  std::string_view trusted_comment) {
  MORVELLA_TRY(run_command("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                           shell_quote(dir + "/minisign.key") + " -t " +
                           shell_quote(trusted_comment) + " -m " + shell_quote(file) + " -x " +
                           shell_quote(file + ".minisig")));
  return read_file(file + ".minisig");
}

}  // namespace morvella::update::testing
