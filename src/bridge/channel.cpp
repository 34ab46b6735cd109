/*
 * Keeps channel message bodies until the page that owns them fetches them. push() stores a body
 * under a new id; the `fetch` command reads that id from a request header and passes it with the
 * caller's label to take(), which removes the entry. What was never fetched goes when the owner
 * starts loading a page or its window is destroyed. One mutex guards the map, while the id counter
 * is atomic and needs none.
 */
#include "bridge/channel.hpp"

#include "bridge/ipc_scheme.hpp"

namespace morvella::bridge {
namespace {

// The one process-wide counter of queued channel messages.
std::atomic<std::uint32_t> g_next_data_id{0};

class ChannelComponent : public command::Component {
 public:
  explicit ChannelComponent(std::shared_ptr<ChannelDataQueue> queue)
      : Component(kChannelComponent), queue_(std::move(queue)) {
    add_command("fetch", [queue = queue_](command::CommandCall call) { fetch(*queue, call); });
  }

 private:
  static void fetch(ChannelDataQueue& queue, const command::CommandCall& call) {
    const std::string* header = call.header(kChannelIdHeader);
    std::optional<std::uint32_t> id;
    // The whole text must be a 32-bit decimal: "12a" leaves `id` empty, while a leading '+' as in
    // "+5" is accepted.
    if (header && is_visible_ascii(*header)) id = parse_decimal_u32(*header);
    if (!id) {
      call.reply(BridgeResponse::error("missing channel id header"));
      return;
    }
    auto body = queue.take(*id, call.webview_label);
    call.reply(body ? std::move(*body) : BridgeResponse::error("data not found"));
  }

  void on_page_load(const std::string& webview_label, native::PageLoadPhase phase,
                    const std::string& /*url*/) override {
    // Only the start of a load drops entries; dropping at its end as well would lose what was
    // queued for the new page meanwhile.
    if (phase == native::PageLoadPhase::Started) queue_->drop_owner(webview_label);
  }
  void on_notification(window::Shell& /*shell*/, const window::LoopNotification& n) override {
    const auto* window = std::get_if<window::notification::Window>(&n);
    if (window && std::holds_alternative<window::window_event::Destroyed>(window->event)) {
      queue_->drop_owner(window->label);  // its web view went with it
    }
  }

  std::shared_ptr<ChannelDataQueue> queue_;
};

}  // namespace

std::uint32_t ChannelDataQueue::next_data_id() { return g_next_data_id.fetch_add(1); }

std::uint32_t ChannelDataQueue::push(BridgeResponse body, std::string owner) {
  std::uint32_t id = next_data_id();
  MutexLock lock(mutex_);
  // Once the counter has wrapped, an id can meet an entry still waiting under it; the new body
  // then replaces the old one.
  entries_.insert_or_assign(id, Entry{std::move(body), std::move(owner)});
  return id;
}

void ChannelDataQueue::drop_owner(std::string_view owner) {
  MutexLock lock(mutex_);
  std::erase_if(entries_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

std::optional<BridgeResponse> ChannelDataQueue::take(std::uint32_t id, std::string_view owner) {
  MutexLock lock(mutex_);
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.owner != owner) return std::nullopt;
  // The body is moved out first, as erase() destroys the entry.
  BridgeResponse body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

std::size_t ChannelDataQueue::size() const {
  MutexLock lock(mutex_);
  return entries_.size();
}

command::ComponentPtr make_channel_component(std::shared_ptr<ChannelDataQueue> queue) {
  return std::make_shared<ChannelComponent>(std::move(queue));
}

}  // namespace morvella::bridge
