#pragma once
// The values of one outbound request: client options, headers, the request itself and the
// transport error with its fixed texts.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/header_list.hpp"
#include "support/result.hpp"

namespace morvella::http {

// Every request of the updater identifies itself with this user agent.
inline constexpr std::string_view kUpdaterUserAgent = "host-updater/2.10.1";

// Without a time-out, an exchange ends once nothing has arrived for this long.
inline constexpr std::chrono::milliseconds kDefaultStallLimit = std::chrono::seconds(30);

// How much of the body one read of the connection may take. libcurl hands TLS bodies over one
// record (16 KiB) at a time; reading gathers every byte that has arrived, up to this many, so
// that a receiver does its per-piece work once per read rather than once per record. Large
// enough for few pieces per byte, small enough that a piece stays in the processor's cache on
// its way to the receiver.
inline constexpr std::size_t kDefaultReceiveBuffer = 256 * 1024;

struct HttpClientOptions {
  std::string user_agent{kUpdaterUserAgent};
  // Total time for the whole exchange, from connecting until the last body byte.
  std::optional<std::chrono::milliseconds> timeout;
  // Used only when there is no time-out: a server that accepts the request and then sends
  // nothing must not hold a worker for ever.
  std::chrono::milliseconds stall_limit = kDefaultStallLimit;
  // When present every request goes through this proxy and the environment is not read.
  std::optional<std::string> proxy;
  // A stop request ends the exchange at once (the program is quitting).
  std::stop_token stop;
  // The largest piece of the body handed to a `stream_body` receiver (at least 16 KiB).
  std::size_t receive_buffer = kDefaultReceiveBuffer;
};

// Header map: names compare case-insensitively, a name may repeat, insertion order is kept.
using HttpHeaders = HeaderList;
using morvella::equals_ignoring_case;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
};

enum class TransportErrorKind { Builder, Request, Redirect, Body, Decode };

// A failure of the transport. Its text is the kind's text, plus " for url (URL)" when it carries
// a URL, plus ": " and the reason when it has one. The inner cause is for diagnostics and never
// part of the text; a reason is given only where the page needs to know why an exchange was cut
// short (a stall, a stop, a refused redirect, a body over its size limit).
struct TransportError {
  TransportErrorKind kind;
  std::optional<std::string> url;
  std::string cause;
  std::string reason = {};

  std::string text() const;
  Error to_error() const { return fail(text()); }
};

std::string_view kind_text(TransportErrorKind kind);

// The reasons of exchanges that the client itself cut short.
std::string stalled_reason(std::chrono::milliseconds limit);  // "no data received for 30 seconds"
inline constexpr std::string_view kStoppedReason = "stopped because the program is ending";
inline constexpr std::string_view kInsecureRedirectReason =
    "a redirect from https to http is not followed";

// Either a value or a transport error.
template <class T>
class [[nodiscard]] HttpResult {
 public:
  HttpResult(T value) : data_(std::in_place_index<0>, std::move(value)) {}               // NOLINT
  HttpResult(TransportError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool has_value() const { return data_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const TransportError& error() const { return std::get<1>(data_); }

  // The same outcome as a `Result`, whose error message is the transport error's text.
  Result<T> to_result() && {
    if (has_value()) return std::get<0>(std::move(data_));
    return error().to_error();
  }

 private:
  std::variant<T, TransportError> data_;
};

}  // namespace morvella::http
