/*
 * Checks the step from window definition to plan, and the URL resolution that create_window
 * applies to the plan afterwards. Each test builds a definition, converts it and compares the
 * resulting fields; no application or loop is needed.
 */
#include "window/window_plan.hpp"

#include <gtest/gtest.h>

namespace morvella::window {
namespace {

TEST(WindowPlanFromDefinition, MainWindow) {
  auto main = settings::main_window_definition();
  main.url = settings::WindowUrl::external("https://app.example.com/");
  auto plan = window_plan_from(main, settings::default_window_icon(), "/data/app");
  EXPECT_EQ(plan.label, "main");
  EXPECT_EQ(plan.url, "https://app.example.com/");
  EXPECT_EQ(plan.window.title, "Morvella");
  EXPECT_EQ(plan.window.inner_size, (native::LogicalSize{1360, 860}));
  EXPECT_EQ(plan.window.min_inner_size, (native::LogicalSize{1000, 650}));
  EXPECT_FALSE(plan.window.max_inner_size.has_value());
  EXPECT_TRUE(plan.window.center);
  EXPECT_FALSE(plan.window.position.has_value());
  EXPECT_TRUE(plan.window.resizable && plan.window.closable && plan.window.visible);
  ASSERT_TRUE(plan.window.icon.has_value());
  EXPECT_EQ(plan.window.icon->pixels.size(), 4096u);
  EXPECT_TRUE(plan.web_view.drag_drop_enabled);
  EXPECT_FALSE(plan.web_view.user_agent.has_value());
  EXPECT_FALSE(plan.zoom_hotkeys);
}

// Goes through the combinations of incognito and a data directory of its own, including both at
// once. The conversion runs through window_plan_from, so the test also covers that the chosen
// store reaches the web view's options.
TEST(WindowPlanFromDefinition, DataStoreChoice) {
  using Kind = native::DataStore::Kind;
  struct Case {
    bool incognito;
    std::optional<std::string> data_directory;
    Kind kind;
    std::string directory;
  };
  const Case cases[] = {
      // The default persistent store keeps its cookies in the application's data directory.
      {false, std::nullopt, Kind::Default, "/data/app"},
      {false, "/data/own", Kind::Directory, "/data/own"},
      {true, std::nullopt, Kind::Ephemeral, ""},
      {true, "/data/own", Kind::Ephemeral, ""},  // incognito wins
  };
  for (const auto& c : cases) {
    settings::WindowDefinition d;
    d.incognito = c.incognito;
    d.data_directory = c.data_directory;
    auto store = window_plan_from(d, settings::Icon{}, "/data/app").web_view.data_store;
    // The inputs are printed with a failure because the cases share this one line; `-` stands for
    // no directory.
    EXPECT_EQ(store.kind, c.kind) << c.incognito << " " << c.data_directory.value_or("-");
    EXPECT_EQ(store.directory, c.directory);
  }
}

TEST(WindowPlanFromDefinition, PositionNeedsBothCoordinatesAndLimitsPerSide) {
  settings::WindowDefinition d;
  // Only x is set at first, and a lone coordinate must not produce a position. Once y follows at
  // the end, the same definition yields 40, 50.
  d.x = 40;
  d.max_height = 700;
  d.background_color = settings::Color{0x11, 0x22, 0x33, 0x44};
  d.theme = settings::Theme::dark;
  d.incognito = true;
  d.zoom_hotkeys_enabled = true;
  auto plan = window_plan_from(d, settings::Icon{}, "/data/app");
  EXPECT_FALSE(plan.window.position.has_value());
  // The width was not given and becomes 0, which means no limit on that side.
  EXPECT_EQ(plan.window.max_inner_size, (native::LogicalSize{0, 700}));
  EXPECT_FALSE(plan.window.min_inner_size.has_value());
  EXPECT_EQ(plan.window.background_rgba, 0x11223344u);
  EXPECT_EQ(plan.window.theme, native::Theme::Dark);
  EXPECT_FALSE(plan.window.icon.has_value());
  EXPECT_EQ(plan.web_view.data_store.kind, native::DataStore::Kind::Ephemeral);
  EXPECT_TRUE(plan.zoom_hotkeys);
  // The definition never sets a URL, so this is its default, still unresolved in the plan.
  EXPECT_EQ(plan.url, "index.html");
  d.y = 50;
  EXPECT_EQ(window_plan_from(d, settings::Icon{}, "/data/app").window.position,
            (native::LogicalPosition{40, 50}));
}

// The second case combines several normalisations: scheme and host become lower case, the default
// port 443 disappears, and `/a/../b` shrinks to `/b`. The two relative inputs land on the
// application's own scheme, with or without a leading slash.
TEST(WindowUrlResolution, ExternalUrlsNormalisedPathsOnTheOwnScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://app.example.com", "https://app.example.com/"},
      {"HTTPS://App.Example.com:443/a/../b", "https://app.example.com/b"},
      {"index.html", "host://localhost/index.html"},
      {"/settings/page.html", "host://localhost/settings/page.html"},
  };
  for (const auto& [input, expected] : cases) {
    auto resolved = resolve_window_url(input);
    ASSERT_TRUE(resolved) << input;
    EXPECT_EQ(*resolved, expected);
  }
  EXPECT_FALSE(resolve_window_url("data:text/html,hello"));
  // The upper-case spelling must be refused too, so the check cannot be a plain comparison with
  // the start of the input.
  EXPECT_FALSE(resolve_window_url("DATA:text/plain,x"));
}

}  // namespace
}  // namespace morvella::window
