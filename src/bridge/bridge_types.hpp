#pragma once
// One call from the page and its answer: `BridgeRequest` (what either transport delivered),
// `BridgeResponse` (the outcome) and `BridgeResolver` (the one-shot answerer of one call).
//
//   auto resolver = std::make_shared<BridgeResolver>("main", "plugin:app|version", 7, 8,
//       [](BridgeResponse r) { /* send it back on the call's transport */ });
//   resolver->resolve(BridgeResponse::success(json::Value::string("1.0.0")));   // from any thread
//   resolver->reject("later answers are dropped");                          // does nothing
//
// A resolver dropped unanswered (its command lost the call, or it was abandoned at exit)
// answers the call with the failure "the call was dropped without an answer", so the page's
// Promise rejects once and the call is never sent again by another transport.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "command/command_call.hpp"
#include "native/web_view.hpp"
#include "support/json.hpp"
#include "support/mutex.hpp"
#include "support/result.hpp"

namespace morvella::bridge {

// The page's callback number: any unsigned 32-bit value, drawn at random by the page.
using CallbackId = std::uint32_t;

// A decimal unsigned 32-bit number with an optional leading "+" and nothing else.
std::optional<std::uint32_t> parse_decimal_u32(std::string_view text);

// The body of a call: a JSON value, or raw bytes kept as they arrived.
using RawBytes = std::vector<std::uint8_t>;
using RequestBody = std::variant<json::Value, RawBytes>;

struct BridgeRequest {
  std::string command;
  CallbackId callback = 0;  // success callback
  CallbackId error = 0;     // error callback
  std::string origin;       // the Origin header, or the URL of the frame that sent the message
  RequestBody body;
  native::HeaderList headers;
  std::string invoke_key;
};

// The failure a call gets when its resolver is dropped unanswered.
inline constexpr std::string_view kDroppedAnswer = "the call was dropped without an answer";

// The outcome of one call (JSON text, raw bytes, or a failure value as JSON).
using BridgeResponse = command::CommandResponse;

// Answers one call at most once, from any thread. Made for each call that passes the invoke-key
// check; dropping it unanswered answers with the failure kDroppedAnswer.
class BridgeResolver {
 public:
  using Responder = std::function<void(BridgeResponse)>;

  BridgeResolver(std::string webview_label, std::string command, CallbackId callback,
                 CallbackId error, Responder responder);
  ~BridgeResolver();
  BridgeResolver(const BridgeResolver&) = delete;
  BridgeResolver& operator=(const BridgeResolver&) = delete;

  const std::string& webview_label() const { return webview_label_; }
  const std::string& command() const { return command_; }
  CallbackId callback() const { return callback_; }
  CallbackId error() const { return error_; }

  // The first answer is sent; every later one finds the responder gone and does nothing.
  void resolve(BridgeResponse response);
  void reject(std::string_view text) { resolve(BridgeResponse::error(text)); }
  bool answered() const;

 private:
  std::string webview_label_;
  std::string command_;
  CallbackId callback_;
  CallbackId error_;
  mutable Mutex mutex_;
  std::optional<Responder> responder_ GUARDED_BY(mutex_);
};

}  // namespace morvella::bridge
