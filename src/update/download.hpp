#pragma once
// Fetching an offered update archive into memory with progress for the page, then checking its
// signature.
//
//   UpdateOffer copy = pending.offer;                      // never the stored one
//   copy.headers = MORVELLA_TRY(download_headers(pairs));  // when the command gave headers
//   copy.timeout = std::chrono::milliseconds(30000);       // when the command gave one
//   DownloadLimits limits;
//   limits.stop = tasks.stop_token();                      // quitting ends the download
//   auto bytes = download_update(copy, [&](std::string_view event) { channel.send(event); },
//                                limits);
//
// The page sees, as compact JSON: {"event":"Started","data":{"contentLength":N|null}} with the
// first chunk, {"event":"Progress","data":{"chunkLength":N}} for every chunk as the network
// delivers it, and {"event":"Finished"} once the body has ended, before the signature check. A
// chunk is what one read of the connection found, up to 1 MiB: never held back for more.
// Nothing is kept after a failure: the partial buffer goes with it. An archive over the size
// limit is refused from its Content-Length before any of its body is taken, or, without one, as
// soon as the bytes received pass the limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/http_types.hpp"
#include "platform/http/proxy.hpp"
#include "support/result.hpp"
#include "update/archive_bytes.hpp"
#include "update/manifest.hpp"
#include "update/updater_settings.hpp"

namespace morvella::update {

// The JSON texts of the three progress messages.
std::string started_event(std::optional<std::uint64_t> content_length);
std::string progress_event(std::uint64_t chunk_length);
inline constexpr std::string_view kFinishedEvent = R"({"event":"Finished"})";

// Header arguments of the commands: [name, value] pairs in list order.
using HeaderPairs = std::vector<std::pair<std::string, std::string>>;
// Download: a name given twice is sent twice. Fails with "invalid HTTP header name" or
// "failed to parse header value".
Result<http::HttpHeaders> download_headers(const HeaderPairs& pairs);
// Check: a later value of a name replaces the earlier one. Same failures.
Result<http::HttpHeaders> check_headers(const HeaderPairs& pairs);

// The first Content-Length of a response when it is a visible-ASCII unsigned 64-bit decimal
// number (an optional leading "+"); otherwise unknown.
std::optional<std::uint64_t> read_content_length(const http::HttpHeaders& headers);

// The standard reason phrase of a status code, or empty when it has none.
std::string_view reason_phrase(int status);
// "`Download request failed with status: 404 Not Found`" (with "<unknown status code>" when
// the code has no phrase).
std::string failed_status_text(int status);

// "the update archive is larger than 1 GiB": why a body over its size limit was refused.
std::string too_large_reason(std::string_view what, std::uint64_t limit);

using ProgressSink = std::function<void(std::string_view event_json)>;

// How far one download may go.
struct DownloadLimits {
  std::uint64_t max_bytes = kMaxArchiveBytes;
  // When the offer has no time-out: the longest wait for the next byte.
  std::chrono::milliseconds stall_limit = http::kDefaultStallLimit;
  // Raised when the program quits: the download ends at once.
  std::stop_token stop;
};

// Downloads the offer's archive with its headers (adding "Accept: application/octet-stream"
// when none is there), its proxy and its time-out, reporting progress to `progress`, and
// verifies it against the offer's signature and public key. Runs on the calling thread.
Result<ArchiveBytes> download_update(
    const UpdateOffer& offer, const ProgressSink& progress, const DownloadLimits& limits = {},
    http::EnvironmentLookup environment = http::process_environment());

}  // namespace morvella::update
