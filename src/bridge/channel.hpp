#pragma once
// The channel component `__HOST_CHANNEL__` and its data queue. A channel message too large to
// go inline as script is queued under a data id; the page fetches it with
// `plugin:__HOST_CHANNEL__|fetch` and the header "Host-Channel-Id", and the entry is removed.
// This command is reachable without a grant, so it hands an entry only to the web view that owns
// it: any other web view is told "data not found", however it came by the id.
//
//   auto queue = std::make_shared<ChannelDataQueue>();
//   store.add(make_channel_component(queue));
//   uint32_t id = queue->push(BridgeResponse::raw(bytes), "main");   // "main" fetches id once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_types.hpp"
#include "command/component.hpp"
#include "support/mutex.hpp"

namespace morvella::bridge {

inline constexpr const char* kChannelComponent = "__HOST_CHANNEL__";
inline constexpr const char* kChannelIdHeader = "Host-Channel-Id";

class ChannelDataQueue {
 public:
  // Queues a message body (JSON text or raw bytes) under the next data id. `owner` is the web
  // view whose page will fetch it.
  std::uint32_t push(BridgeResponse body, std::string owner = {});
  // Drops what the page of `owner` never fetched: once it navigates away or its web view is
  // gone, no script of it can ask for these ids any more.
  void drop_owner(std::string_view owner);
  // Removes and returns the body queued under `id` for `owner`; an entry of another owner stays
  // where it is and is not found.
  std::optional<BridgeResponse> take(std::uint32_t id, std::string_view owner);
  std::size_t size() const;

  // Next data id of the process (starts at 0, wraps after 4294967295).
  static std::uint32_t next_data_id();

 private:
  mutable Mutex mutex_;
  struct Entry {
    BridgeResponse body;
    std::string owner;
  };
  std::map<std::uint32_t, Entry> entries_ GUARDED_BY(mutex_);
};

// The component with its one command, `fetch`.
command::ComponentPtr make_channel_component(std::shared_ptr<ChannelDataQueue> queue);

}  // namespace morvella::bridge
