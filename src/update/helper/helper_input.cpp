#include "update/helper/helper_input.hpp"

#include <algorithm>
#include <cerrno>

#include "os/io.hpp"

namespace morvella::update::helper {
namespace {

// Enough digits for any length below the caps and a few more, so that a long run of digits is
// read as "too large" rather than as a broken line.
constexpr std::size_t kMaxLengthDigits = 20;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Blocks are read through a buffer of this size and appended to: memory follows what arrives.
constexpr std::size_t kPieceBytes = std::size_t{64} << 10;

// The input of one request, each read bounded by the request's deadline.
class Input {
 public:
  Input(const os::Fd& fd, std::chrono::milliseconds allowed)
      : fd_(fd), allowed_(allowed), deadline_(std::chrono::steady_clock::now() + allowed) {}

  // Up to `into.size()` bytes as they arrive; 0 at the end of the input.
  Result<std::size_t> read_some(std::span<std::uint8_t> into) const {
    auto n = os::read_some_before(fd_, into, deadline_);
    if (!n && n.error().os_error_number == ETIMEDOUT) {
      return fail("the input did not end within " + duration_text(allowed_));
    }
    return n;
  }

  // One length line, read a byte at a time so that nothing of the block after it is consumed.
  Result<std::size_t> read_length(std::string_view block, std::size_t cap) const {
    std::size_t length = 0;
    for (std::size_t digits = 0;; ++digits) {
      std::uint8_t c = 0;
      if (MORVELLA_TRY(read_some({&c, 1})) == 0) {
        return fail("the input ended before the " + std::string(block) + " length");
      }
      if (c == '\n' && digits > 0) break;
      if (c < '0' || c > '9' || digits == kMaxLengthDigits) {
        return fail("the " + std::string(block) + " length is not a decimal number");
      }
      // Saturates instead of overflowing: anything past the cap is refused below anyway.
      length = length > cap ? cap + 1 : length * 10 + (c - '0');
    }
    if (length > cap) {
      return fail("the " + std::string(block) + " is larger than " + std::to_string(cap) +
                  " bytes");
    }
    return length;
  }

  // The block grows a piece at a time as its bytes arrive: a length announced and never sent
  // costs nothing.
  Result<std::vector<std::uint8_t>> read_block(std::string_view block, std::size_t cap) const {
    const std::size_t length = MORVELLA_TRY(read_length(block, cap));
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> piece(std::min(kPieceBytes, length));
    while (bytes.size() < length) {
      const std::size_t wanted = std::min(piece.size(), length - bytes.size());
      const std::size_t n = MORVELLA_TRY(read_some(std::span(piece).first(wanted)));
      if (n == 0) return fail("the input ended inside the " + std::string(block));
      bytes.insert(bytes.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return bytes;
  }

 private:
  const os::Fd& fd_;
  std::chrono::milliseconds allowed_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 != 0) return std::to_string(duration.count()) + " ms";
  return std::to_string(duration.count() / 1000) + " seconds";
}

Result<HelperRequest> read_helper_request(const os::Fd& fd, std::chrono::milliseconds deadline) {
  const Input input(fd, deadline);
  HelperRequest request;
  request.archive = MORVELLA_TRY(input.read_block("archive", kMaxArchiveBytes));
  const std::vector<std::uint8_t> signature =
      MORVELLA_TRY(input.read_block("signature", kMaxSignatureBytes));
  request.signature.assign(signature.begin(), signature.end());
  std::uint8_t more = 0;
  if (MORVELLA_TRY(input.read_some({&more, 1})) != 0) {
    return fail("the input goes on after the signature");
  }
  return request;
}

HelperInput::HelperInput(std::span<const std::uint8_t> archive, std::string_view signature)
    : archive_length_(std::to_string(archive.size()) + "\n"),
      signature_length_(std::to_string(signature.size()) + "\n"),
      pieces_{bytes_of(archive_length_), archive, bytes_of(signature_length_),
              bytes_of(signature)} {}

}  // namespace morvella::update::helper
