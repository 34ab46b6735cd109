#include "bridge/resources/resources_component.hpp"

#include "support/json_reader.hpp"

namespace morvella::bridge {

window::ComponentPtr make_resources_component(std::shared_ptr<HandleTables> tables) {
  class ResourcesComponent : public window::Component {
   public:
    explicit ResourcesComponent(std::shared_ptr<HandleTables> tables)
        : Component("resources"), tables_(std::move(tables)) {
      add_command("close", [this](window::CommandCall call) {
        if (!call.payload.is_object() || !call.payload.contains("rid")) {
          return call.respond(fail("command close missing required key rid"));
        }
        auto rid = json::read_value<std::uint32_t>(call.payload.at("rid"));
        if (!rid) {
          return call.respond(
              fail("invalid args `rid` for command `close`: " + rid.error().message));
        }
        auto closed = tables_->close(call.webview_label, call.window_label, *rid);
        call.respond(closed ? Result<nlohmann::json>(nlohmann::json(nullptr)) : closed.error());
      });
    }

   private:
    std::shared_ptr<HandleTables> tables_;
  };
  return std::make_shared<ResourcesComponent>(std::move(tables));
}

}  // namespace morvella::bridge
