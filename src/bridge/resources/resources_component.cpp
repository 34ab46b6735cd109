/*
 * Lets a page close a resource by its rid through a single command that hands the call's own
 * labels to the shared `HandleTables`.
 */
#include "bridge/resources/resources_component.hpp"

namespace morvella::bridge {
namespace {

class ResourcesComponent : public command::Component {
 public:
  explicit ResourcesComponent(std::shared_ptr<HandleTables> tables)
      : Component("resources"), tables_(std::move(tables)) {
    // Runs on the thread that dispatches the call, so it needs no place from `initialise`. A rid
    // that is absent or of the wrong shape fails before the tables are touched; success answers
    // JSON null.
    declare("close", command::Runs::at_once,
            [this](const command::CommandCall& call) -> Result<json::Value> {
              auto rid = MORVELLA_TRY(call.argument<std::uint32_t>("rid"));
              MORVELLA_TRY(tables_->close(call.webview_label, call.window_label, rid));
              return json::Value();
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
