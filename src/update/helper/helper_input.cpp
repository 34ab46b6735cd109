#include "update/helper/helper_input.hpp"

#include "os/io.hpp"

namespace morvella::update::helper {
namespace {

// Enough digits for any length below the caps and a few more, so that a long run of digits is
// read as "too large" rather than as a broken line.
constexpr std::size_t kMaxLengthDigits = 20;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// One length line, read a byte at a time so that nothing of the block after it is consumed.
Result<std::size_t> read_length(const os::Fd& input, std::string_view block, std::size_t cap) {
  std::size_t length = 0;
  for (std::size_t digits = 0;; ++digits) {
    std::uint8_t c = 0;
    if (MORVELLA_TRY(os::read_up_to(input, {&c, 1})) == 0) {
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
    return fail("the " + std::string(block) + " is larger than " + std::to_string(cap) + " bytes");
  }
  return length;
}

Result<std::vector<std::uint8_t>> read_block(const os::Fd& input, std::string_view block,
                                             std::size_t cap) {
  const std::size_t length = MORVELLA_TRY(read_length(input, block, cap));
  std::vector<std::uint8_t> bytes(length);
  if (MORVELLA_TRY(os::read_up_to(input, bytes)) != length) {
    return fail("the input ended inside the " + std::string(block));
  }
  return bytes;
}

}  // namespace

Result<HelperRequest> read_helper_request(const os::Fd& input) {
  HelperRequest request;
  request.archive = MORVELLA_TRY(read_block(input, "archive", kMaxArchiveBytes));
  const std::vector<std::uint8_t> signature =
      MORVELLA_TRY(read_block(input, "signature", kMaxSignatureBytes));
  request.signature.assign(signature.begin(), signature.end());
  std::uint8_t more = 0;
  if (MORVELLA_TRY(os::read_up_to(input, {&more, 1})) != 0) {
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
