#include "update/updater_component.hpp"

#include <gtest/gtest.h>

#include "backend_scripted/scripted_application.hpp"
#include "settings/app_context.hpp"
#include "window/shell.hpp"

namespace morvella::update {
namespace {

struct Fixture {
  std::unique_ptr<backend_scripted::ScriptedApplication> app =
      backend_scripted::create_scripted_application();
  command::ComponentStore store;
  window::Shell shell{*app, store};
};

TEST(UpdaterComponent, ReadsTheShippedEntryAtInitialisation) {
  Fixture f;
  auto context = settings::make_app_context(settings::shipped_choices());
  ASSERT_TRUE(context);
  UpdaterComponent updater;
  ASSERT_TRUE(updater.initialise(f.shell, context->settings.component_entry("updater")));
  ASSERT_TRUE(updater.settings());
  EXPECT_EQ(updater.settings()->endpoints.size(), 1u);
}

TEST(UpdaterComponent, ABadEntryFailsWithTheConfigurationText) {
  Fixture f;
  UpdaterComponent updater;
  auto status = updater.initialise(f.shell, *json::parse(R"({"endpoints": []})"));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message,
            "Error deserializing 'plugins.updater' within your Host configuration: "
            "missing field `pubkey`");
}

}  // namespace
}  // namespace morvella::update
