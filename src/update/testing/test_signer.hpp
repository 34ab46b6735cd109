#pragma once
// A minisign signer for tests: Ed25519 key pairs made with libsodium, public key and signature
// files in minisign's layout, and their Base64 texts as the updater's settings and manifests
// carry them. Also the `minisign` command-line tool, for files signed by the real thing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update::testing {

enum class SignMode { prehashed, legacy };

class TestSigner {
 public:
  // A fresh key pair with a random key id.
  static TestSigner generate();

  std::string public_key_file() const;  // two lines, as `minisign -G` writes them
  std::string public_key_text() const;  // Base64 of public_key_file()

  // A signature file over `data`, as `minisign -S` (or `-S -l` for legacy) writes it.
  std::string signature_file(std::string_view data, SignMode mode = SignMode::prehashed,
                             std::string_view trusted_comment = "timestamp:0\tfile:update") const;
  std::string signature_text(std::string_view data, SignMode mode = SignMode::prehashed,
                             std::string_view trusted_comment = "timestamp:0\tfile:update") const;

  // Pieces for hand-made files: the signature line's 74 bytes before Base64, and the global
  // signature over them and a trusted comment.
  std::string signature_line_bytes(std::string_view data, SignMode mode) const;
  std::string global_signature(std::string_view signature_line_bytes,
                               std::string_view trusted_comment) const;

  const std::array<std::uint8_t, 8>& key_id() const { return key_id_; }
  // Signs a digest computed elsewhere (streamed data) in the pre-hashed form.
  std::string signature_file_for_digest(std::string_view blake2b_512,
                                        std::string_view trusted_comment) const;

 private:
  std::string sign(std::string_view message) const;  // 64-byte detached Ed25519 signature

  std::array<std::uint8_t, 8> key_id_{};
  std::array<std::uint8_t, 32> public_key_{};
  std::array<std::uint8_t, 64> secret_key_{};
};

// A fresh directory under the temporary directory, removed with its contents.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Runs a shell command; fails with its output when it exits with another status than 0.
Status run_command(const std::string& command);
std::string read_file(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);

// The `minisign` tool: a key pair without password in `dir` ("minisign.pub", "minisign.key").
Status minisign_generate(const std::string& dir);
// Signs `file` into `file`.minisig (legacy with `legacy`), returning the signature file's text.
Result<std::string> minisign_sign(const std::string& dir, const std::string& file, bool legacy,
                                  std::string_view trusted_comment = "signed by minisign");

}  // namespace morvella::update::testing
