#include "bridge/bridge_types.hpp"

namespace morvella::bridge {

std::optional<std::uint32_t> parse_decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

BridgeResolver::BridgeResolver(std::string webview_label, std::string command, CallbackId callback,
                               CallbackId error, Responder responder)
    : webview_label_(std::move(webview_label)),
      command_(std::move(command)),
      callback_(callback),
      error_(error),
      responder_(std::move(responder)) {}

BridgeResolver::~BridgeResolver() {
  // The last holder let go without answering: the page gets a failure instead of a Promise
  // that never settles (or, on the scheme, a failed request the page would send again).
  if (responder_ && *responder_) (*responder_)(BridgeResponse::error(kDroppedAnswer));
}

void BridgeResolver::resolve(BridgeResponse response) {
  std::optional<Responder> responder;
  {
    MutexLock lock(mutex_);
    responder.swap(responder_);
  }
  // Called outside the lock: the responder may evaluate a script or finish a request.
  if (responder && *responder) (*responder)(std::move(response));
}

bool BridgeResolver::answered() const {
  MutexLock lock(mutex_);
  return !responder_.has_value();
}

}  // namespace morvella::bridge
