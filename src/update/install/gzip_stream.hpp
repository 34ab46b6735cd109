#pragma once
// Inflates the gzip stream of an update archive held in memory, one piece at a time, and checks
// the CRC-32 and length that close it (the tar reader stops at the archive's end blocks, so the
// check needs `finish`). Its texts are the damage texts of an installation:
//   "invalid gzip header", "corrupt deflate stream",
//   "corrupt gzip stream does not have a matching checksum", "unexpected end of gzip stream".
//
//   GzipStream stream(bytes);
//   while (true) { auto piece = MORVELLA_TRY(stream.next()); if (piece.empty()) break; ... }
//   MORVELLA_TRY(stream.finish());

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "support/result.hpp"

namespace morvella::update::install {

class GzipStream {
 public:
  explicit GzipStream(std::span<const std::uint8_t> input);
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // The next piece of decompressed data, valid until the next call; empty at the end of the
  // stream. After a failure every later call fails the same way.
  Result<std::span<const std::uint8_t>> next();
  // Reads what is left, so that the closing checksum is checked.
  Status finish();
  // The failure met so far, if any.
  const std::optional<Error>& failure() const { return failure_; }

 private:
  Error failed(Error error);

  std::span<const std::uint8_t> input_;  // what zlib has not been handed yet
  z_stream zlib_{};
  bool initialised_ = false;
  bool ended_ = false;
  std::vector<std::uint8_t> buffer_;
  std::optional<Error> failure_;
};

}  // namespace morvella::update::install
