#include "platform/http/http_types.hpp"

namespace morvella::http {

std::string_view kind_text(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::Builder:
      return "builder error";
    case TransportErrorKind::Request:
      return "error sending request";
    case TransportErrorKind::Redirect:
      return "error following redirect";
    case TransportErrorKind::Body:
      return "request or response body error";
    case TransportErrorKind::Decode:
      return "error decoding response body";
  }
  return "error sending request";
}

std::string TransportError::text() const {
  std::string out(kind_text(kind));
  if (url) out += " for url (" + *url + ")";
  if (!reason.empty()) out += ": " + reason;
  return out;
}

std::string stalled_reason(std::chrono::milliseconds limit) {
  const auto ms = limit.count();
  std::string span;
  if (ms % 1000 != 0) {
    span = std::to_string(ms) + " ms";
  } else {
    span = std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
  }
  return "no data received for " + span;
}

}  // namespace morvella::http
