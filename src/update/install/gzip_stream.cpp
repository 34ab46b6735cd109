#include "update/install/gzip_stream.hpp"

#include <algorithm>
#include <climits>
#include <string_view>

namespace morvella::update::install {
namespace {

constexpr std::size_t kPieceSize = 1 << 20;
constexpr int kGzipWindow = 15 + 16;  // the largest window, gzip wrapping only

constexpr std::string_view kInvalidHeader = "invalid gzip header";
constexpr std::string_view kCorruptDeflate = "corrupt deflate stream";
constexpr std::string_view kChecksum = "corrupt gzip stream does not have a matching checksum";
constexpr std::string_view kTruncated = "unexpected end of gzip stream";

// zlib reports a damaged gzip header, a damaged deflate body and a wrong closing checksum or
// length all as Z_DATA_ERROR; its message tells them apart.
std::string_view data_error_text(const char* message) {
  const std::string_view text = message != nullptr ? message : "";
  if (text == "incorrect data check" || text == "incorrect length check") return kChecksum;
  if (text == "incorrect header check" || text == "unknown compression method" ||
      text == "unknown header flags set" || text == "header crc mismatch") {
    return kInvalidHeader;
  }
  return kCorruptDeflate;
}

}  // namespace

GzipStream::GzipStream(std::span<const std::uint8_t> input) : input_(input) {
  // The magic number and the deflate method; zlib reads the rest of the header.
  if (input.size() < 3 || input[0] != 0x1f || input[1] != 0x8b || input[2] != 8) {
    failure_ = fail(std::string(kInvalidHeader));
    return;
  }
  if (inflateInit2(&zlib_, kGzipWindow) != Z_OK) {
    failure_ = fail(std::string(kCorruptDeflate));
    return;
  }
  initialised_ = true;
  buffer_.resize(kPieceSize);
}

GzipStream::~GzipStream() {
  if (initialised_) inflateEnd(&zlib_);
}

Error GzipStream::failed(Error error) {
  failure_ = error;
  return error;
}

Result<std::span<const std::uint8_t>> GzipStream::next() {
  if (failure_) return *failure_;
  if (ended_) return std::span<const std::uint8_t>();
  zlib_.next_out = buffer_.data();
  zlib_.avail_out = static_cast<uInt>(buffer_.size());
  while (zlib_.avail_out == buffer_.size()) {
    if (zlib_.avail_in == 0 && !input_.empty()) {
      // zlib counts input in 32-bit units, so it is handed over in slices.
      const std::size_t slice = std::min<std::size_t>(input_.size(), UINT_MAX);
      zlib_.next_in = const_cast<Bytef*>(input_.data());
      zlib_.avail_in = static_cast<uInt>(slice);
      input_ = input_.subspan(slice);
    }
    const int status = inflate(&zlib_, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      // Bytes after the stream (another member, padding) are not part of the archive.
      ended_ = true;
      break;
    }
    if (status == Z_DATA_ERROR) return failed(fail(std::string(data_error_text(zlib_.msg))));
    if (status == Z_BUF_ERROR && zlib_.avail_in == 0 && input_.empty())
      return failed(fail(std::string(kTruncated)));
    if (status != Z_OK && status != Z_BUF_ERROR) {
      return failed(fail(std::string(kCorruptDeflate)));
    }
  }
  return std::span<const std::uint8_t>(buffer_.data(), buffer_.size() - zlib_.avail_out);
}

Status GzipStream::finish() {
  for (;;) {
    auto piece = MORVELLA_TRY(next());
    if (piece.empty()) return {};
  }
}

}  // namespace morvella::update::install
