#pragma once
// A minisign signer for tests: fresh Ed25519 key pairs whose files the publisher's writer lays
// out (update/publish/minisign_writer.hpp), and their Base64 texts as the updater's settings and
// manifests carry them. Also the `minisign` command-line tool, for files signed by the real
// thing.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "support/testing/child_process.hpp"
#include "support/testing/file_io.hpp"
#include "support/testing/scratch_dir.hpp"
#include "update/publish/minisign_writer.hpp"

namespace morvella::update::testing {

using publish::SignMode;
// The test toolbox under the names this folder's tests use.
using ::morvella::testing::read_file;
using ::morvella::testing::run_command;
using ::morvella::testing::ScratchDir;
using ::morvella::testing::write_file;

class TestSigner {
 public:
  // A fresh key pair with a random key id.
  static TestSigner generate();

  std::string public_key_file() const { return writer_.public_key_file(); }
  std::string public_key_text() const;  // Base64 of public_key_file()

  // A signature file over `data`, as `minisign -S` (or `-S -l` for legacy) writes it.
  std::string signature_file(std::string_view data, SignMode mode = SignMode::prehashed,
                             std::string_view trusted_comment = "timestamp:0\tfile:update") const;
  std::string signature_text(std::string_view data, SignMode mode = SignMode::prehashed,
                             std::string_view trusted_comment = "timestamp:0\tfile:update") const;

  // Pieces for hand-made files: the signature line's 74 bytes before Base64, and the global
  // signature over them and a trusted comment.
  std::string signature_line_bytes(std::string_view data, SignMode mode) const {
    return writer_.signature_line_bytes(data, mode);
  }
  std::string global_signature(std::string_view signature_line_bytes,
                               std::string_view trusted_comment) const {
    return writer_.global_signature(signature_line_bytes, trusted_comment);
  }

  const std::array<std::uint8_t, 8>& key_id() const { return writer_.key_id(); }
  // Signs a digest computed elsewhere (streamed data) in the pre-hashed form.
  std::string signature_file_for_digest(std::string_view blake2b_512,
                                        std::string_view trusted_comment) const {
    return writer_.signature_file_for_digest(blake2b_512, trusted_comment);
  }

 private:
  explicit TestSigner(const publish::MinisignWriter& writer) : writer_(writer) {}
  publish::MinisignWriter writer_;
};

// The `minisign` tool: a key pair without password in `dir` ("minisign.pub", "minisign.key").
Status minisign_generate(const std::string& dir);
// Signs `file` into `file`.minisig (legacy with `legacy`), returning the signature file's text.
Result<std::string> minisign_sign(const std::string& dir, const std::string& file, bool legacy,
                                  std::string_view trusted_comment = "signed by minisign");

}  // namespace morvella::update::testing
