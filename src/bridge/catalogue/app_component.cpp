/*
 * Answers questions about the application from values fixed when the component is built.
 * AppFacts::of copies them out of the settings context, and the factory moves them into the
 * component. The constructor then turns each one into its own command that replies at once with a
 * JSON string, so a call reads no shared state.
 */
#include "bridge/catalogue/app_component.hpp"

namespace morvella::bridge::catalogue {
namespace {

class AppComponent : public command::Component {
 public:
  explicit AppComponent(AppFacts facts) : Component("app"), facts_(std::move(facts)) {
    add_text("name", facts_.name);
    add_text("version", facts_.version);
    add_text("identifier", facts_.identifier);
    add_text("bundle_type", facts_.bundle_kind);
    add_text("host_version", std::string(kHostVersion));
    // A desktop shows any number of windows; this program opens one.
    declare("supports_multiple_windows", command::Runs::at_once,
            [](const command::CommandCall&) -> Result<json::Value> {
              return json::Value::boolean(true);
            });
    declare_not_implemented("register_listener");
    declare_not_implemented("remove_listener");
  }

 private:
  void add_text(std::string name, std::string text) {
    // The closure owns its copy of the text, and answering leaves that copy in place, so repeated
    // calls get the same string.
    declare(std::move(name), command::Runs::at_once,
            [text = std::move(text)](const command::CommandCall&) -> Result<json::Value> {
              return json::Value::string(text);
            });
  }

  AppFacts facts_;
};

}  // namespace

AppFacts AppFacts::of(const settings::AppContext& context, std::string_view bundle_kind) {
  return {context.package.name, to_string(context.package.version), context.settings.identifier,
          std::string(bundle_kind)};
}

command::ComponentPtr make_app_component(AppFacts facts) {
  return std::make_shared<AppComponent>(std::move(facts));
}

}  // namespace morvella::bridge::catalogue
