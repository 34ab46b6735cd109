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
  return out;
}

}  // namespace morvella::http
