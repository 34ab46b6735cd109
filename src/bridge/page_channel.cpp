/*
 * Numbers each message, then sends it by one of two routes chosen by body size: a script that
 * carries the body itself, or a push into the queue followed by a short script that has the page
 * fetch the body by its data id. Both routes end in the page's runCallback with a message and its
 * index, so the page can restore the order however the messages arrive. Destroying the channel
 * sends one last script with the final count.
 */
#include "bridge/page_channel.hpp"

#include "bridge/message_handler.hpp"

namespace morvella::bridge {
namespace {

constexpr std::string_view kChannelPrefix = "__CHANNEL__:";
constexpr const char* kChannelGone = "the web view of the channel is gone";

std::string inline_raw_argument(const std::vector<std::uint8_t>& bytes, std::uint64_t index) {
  std::string argument = "{ message: new Uint8Array([";
  // Four characters a byte cover the longest case, three digits and a comma, so the loop need not
  // reallocate.
  argument.reserve(argument.size() + bytes.size() * 4 + 32);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) argument += ',';
    argument += std::to_string(bytes[i]);
  }
  argument += "]).buffer, index: " + std::to_string(index) + " }";
  return argument;
}

std::string fetch_script(std::uint32_t data_id, CallbackId id, std::uint64_t index) {
  return "window.__HOST_INTERNALS__.invoke('plugin:__HOST_CHANNEL__|fetch', null, { headers: { "
         "'Host-Channel-Id': '" +
         std::to_string(data_id) +
         "' } }).then((response) => window.__HOST_INTERNALS__.runCallback(" + std::to_string(id) +
         ", { message: response, index: " + std::to_string(index) + " })).catch(console.error)";
}

}  // namespace

Result<CallbackId> parse_channel_value(std::string_view text) {
  std::optional<std::uint32_t> id;
  if (text.starts_with(kChannelPrefix)) id = parse_decimal_u32(text.substr(kChannelPrefix.size()));
  if (!id) {
    return fail("invalid channel value `" + std::string(text) +
                "`, expected a string in the `__CHANNEL__:ID` format");
  }
  return *id;
}

std::optional<std::string> PageChannel::inline_script(const BridgeResponse& body,
                                                      std::uint64_t index) const {
  if (body.kind == BridgeResponse::Kind::bytes) {
    if (body.bytes.size() >= kInlineRawLimit) return std::nullopt;
    return run_callback_script(id_, inline_raw_argument(body.bytes, index));
  }
  // The text is pasted into the script as source. A body of 8191 bytes still goes inline; one of
  // 8192 is queued.
  if (body.json.size() >= kInlineJsonLimit) return std::nullopt;
  return run_callback_script(
      id_, "{ message: " + body.json + ", index: " + std::to_string(index) + " }");
}

Status PageChannel::send(BridgeResponse body) {
  // The atomic step gives concurrent senders distinct indexes. A send that fails has still used
  // its index, and the end notice counts it.
  std::uint64_t index = counter_.fetch_add(1);
  auto script = inline_script(body, index);
  if (!script) return send_queued(std::move(body), index);
  if (!sink_.evaluate(std::move(*script))) return fail(kChannelGone);
  return {};
}

Status PageChannel::send_queued(BridgeResponse body, std::uint64_t index) {
  // The push comes first: the script needs the data id, and the page may fetch as soon as the
  // script runs.
  std::uint32_t data_id = sink_.queue->push(std::move(body), sink_.webview_label);
  if (sink_.evaluate(fetch_script(data_id, id_, index))) return {};
  // Nobody will ever fetch it.
  (void)sink_.queue->take(data_id, sink_.webview_label);
  return fail(kChannelGone);
}

PageChannel::~PageChannel() {
  // The end notice: how many messages were sent. A web view that is gone hears nothing.
  (void)sink_.evaluate(
      run_callback_script(id_, "{ end: true, index: " + std::to_string(counter_.load()) + " }"));
}

}  // namespace morvella::bridge
