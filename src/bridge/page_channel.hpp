#pragma once
// `PageChannel`: a stream of messages from a command to one callback of a page, sent from any
// thread after the command has answered (a download's progress, a menu's activations). Small
// messages go inline as an answer script; larger ones are queued and the page fetches them with
// `plugin:__HOST_CHANNEL__|fetch`. When the last holder lets go, the page gets the end notice
// with the number of messages sent.
//
//   CallbackId id = MORVELLA_TRY(parse_channel_value(call.argument<std::string>("onEvent")));
//   auto channel = std::make_shared<PageChannel>(id, sink);
//   channel->send(BridgeResponse::json_text(R"({"event":"Started"})"));   // index 0
//   channel.reset();                                  // page: { end: true, index: 1 }

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_types.hpp"
#include "bridge/channel.hpp"

namespace morvella::bridge {

// Below these sizes a message goes inline as script.
inline constexpr std::size_t kInlineJsonLimit = 8192;
inline constexpr std::size_t kInlineRawLimit = 1024;

// Where a channel's scripts and queued bodies go. `evaluate` hands a script to the channel's web
// view from any thread and returns false when that web view is gone.
struct ChannelSink {
  std::function<bool(std::string script)> evaluate;
  std::shared_ptr<ChannelDataQueue> queue;
  std::string webview_label;  // owns what the channel queues
};

// The page's channel argument "__CHANNEL__:" + decimal callback id. Fails with "invalid channel
// value `{text}`, expected a string in the `__CHANNEL__:ID` format".
Result<CallbackId> parse_channel_value(std::string_view text);

class PageChannel {
 public:
  PageChannel(CallbackId id, ChannelSink sink) : id_(id), sink_(std::move(sink)) {}
  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  CallbackId id() const { return id_; }
  // Messages sent so far (the next message's index).
  std::uint64_t sent() const { return counter_.load(); }

  // Sends one JSON-text or raw-bytes body. Fails only when the web view is gone; a message that
  // cannot be delivered is dropped and never fails the sender's own work. A body too large to go
  // inline is queued as it is, without a copy.
  Status send(BridgeResponse body);

 private:
  // The script that delivers `body` inline, or nothing when it is too large to.
  std::optional<std::string> inline_script(const BridgeResponse& body, std::uint64_t index) const;
  Status send_queued(BridgeResponse body, std::uint64_t index);

  CallbackId id_;
  ChannelSink sink_;
  std::atomic<std::uint64_t> counter_{0};
};

}  // namespace morvella::bridge
