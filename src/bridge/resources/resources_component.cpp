#include "bridge/resources/resources_component.hpp"

namespace morvella::bridge {
namespace {

class ResourcesComponent : public command::Component {
 public:
  explicit ResourcesComponent(std::shared_ptr<HandleTables> tables)
      : Component("resources"), tables_(std::move(tables)) {
    add_command("close", [this](command::CommandCall call) {
      auto rid = call.argument<std::uint32_t>("rid");
      if (!rid) return call.respond(rid.error());
      call.respond(tables_->close(call.webview_label, call.window_label, *rid));
    });
  }

 private:
  std::shared_ptr<HandleTables> tables_;
};

}  // namespace

command::ComponentPtr make_resources_component(std::shared_ptr<HandleTables> tables) {
  return std::make_shared<ResourcesComponent>(std::move(tables));
}

}  // namespace morvella::bridge
