#pragma once
// What the install helper reads on its standard input, and how the updater writes it: two
// blocks, each a line holding its length in decimal digits followed by exactly that many bytes,
// then the end of the input:
//
//   <archive length>\n<the .tar.gz bytes><signature length>\n<the signature text>
//
// The "archive" block may also hold a Debian package (.deb): its leading bytes tell the two apart
// (update_kind.hpp).
//
// The signature text is the one the update manifest carries (the Base64 text of a minisign
// signature file). Each block has a cap compiled in; a length over it is refused before any byte
// of the block is read, and so are a length line that is not plain digits, a block cut short and
// anything after the second block. The whole request must arrive within a deadline, and the
// memory it takes grows with the bytes that arrive, never with the length a line announces. The
// helper checks the signature on the bytes it holds in
// memory: nothing the user can still change is read after the check.
//
//   HelperInput input(archive, signature);        // the updater's side
//   runner.run({helper_path}, input.pieces());
//
//   auto request = MORVELLA_TRY(read_helper_request(input));   // the helper's side

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::helper {

inline constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;
inline constexpr std::size_t kMaxSignatureBytes = std::size_t{64} << 10;
// From the first byte read to the end of the input.
inline constexpr std::chrono::milliseconds kInputDeadline = std::chrono::seconds(60);

struct HelperRequest {
  std::vector<std::uint8_t> archive;
  std::string signature;
};

// Reads one request from `input` up to its end, all of it within `deadline`. Fails with a text
// naming what is wrong with it, "the input did not end within {deadline}" when it is too slow,
// or the operating system's text when reading fails.
Result<HelperRequest> read_helper_request(const os::Fd& input,
                                          std::chrono::milliseconds deadline = kInputDeadline);

// "60 seconds", or "250 ms" for what is not whole seconds.
std::string duration_text(std::chrono::milliseconds duration);

// The bytes the updater writes for one request, as pieces in order: the length lines live in
// this object, the blocks stay where they are (an archive is not copied).
class HelperInput {
 public:
  HelperInput(std::span<const std::uint8_t> archive, std::string_view signature);
  HelperInput(const HelperInput&) = delete;
  HelperInput& operator=(const HelperInput&) = delete;

  const std::vector<std::span<const std::uint8_t>>& pieces() const { return pieces_; }

 private:
  std::string archive_length_;
  std::string signature_length_;
  std::vector<std::span<const std::uint8_t>> pieces_;
};

}  // namespace morvella::update::helper
