// End-to-end test of what page-built menus add to GTK menus: a window's own bar with a key
// without a character (F6) as a shortcut, icons drawn in a context menu, and one context menu
// at a time.

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

native::MenuNode node(native::MenuNode::Kind kind, std::string id, std::string text) {
  native::MenuNode n;
  n.kind = kind;
  n.id = std::move(id);
  n.text = std::move(text);
  return n;
}

native::MenuBar bar_with(native::MenuNode submenu) {
  native::MenuBar bar;
  bar.submenus = {std::move(submenu)};
  return bar;
}

// Pixels of exactly this colour in a screenshot of the whole screen.
int count_pixels(const std::string& hex) {
  std::string out = shell(
      "import -window root png:- | convert png:- -format %c histogram:info:- "
      "| grep -i '#" +
      hex + " ' | awk '{print $1}' | tr -d ':'");
  return out.empty() ? 0 : std::atoi(out.c_str());
}

TEST(GtkPageMenus, IconsNamedKeysAndAWindowsOwnBar) {
  using Kind = native::MenuNode::Kind;
  ASSERT_TRUE(app().set_menu(bar_with(node(Kind::Submenu, "app", "Application"))));

  native::MenuNode logo = node(Kind::Item, "logo", "Logo");
  logo.icon = native::RgbaImage{8, 8, {}};
  for (int i = 0; i < 64; ++i) logo.icon->pixels.insert(logo.icon->pixels.end(), {255, 0, 0, 255});
  native::MenuNode refresh = node(Kind::Item, "refresh", "Refresh");
  refresh.key = native::KeyEquivalent{.named_key = "F6"};
  native::MenuNode tools = node(Kind::Submenu, "tools", "Tools");
  tools.children = {logo, refresh};

  std::unique_ptr<native::Window> window;
  std::vector<std::string> activated;
  int red_closed = -1, red_open = -1, red_after_next = -1;
  native::MenuNode plain = node(Kind::Submenu, "plain", "Plain");
  plain.children = {refresh};
  native::ApplicationCallbacks callbacks;
  callbacks.menu_activated = [&](const std::string& id) {
    activated.push_back(id);
    // F6 acted without opening the bar; the same menu as a context menu shows the icon.
    ASSERT_TRUE(app().popup_menu(*window, tools, native::PhysicalPosition{10, 10}));
    in_background("sleep 0.7", [&](std::string) {
      red_open = count_pixels("FF0000");
      // One context menu at a time: the next one closes it.
      ASSERT_TRUE(app().popup_menu(*window, plain, native::PhysicalPosition{200, 100}));
      in_background("sleep 0.7", [&](std::string) {
        red_after_next = count_pixels("FF0000");
        app().exit(0);
      });
    });
  };
  callbacks.launched = [&] {
    native::WindowOptions options;
    options.title = "Menu Icons";
    options.inner_size = {400, 300};
    window = std::move(*app().create_window(options));
    ASSERT_TRUE(app().set_window_menu(*window, bar_with(tools)));
    in_background("xdotool search --sync --name '^Menu Icons$' windowactivate --sync; sleep 0.5",
                  [&](std::string) {
                    red_closed = count_pixels("FF0000");
                    in_background("xdotool key F6", [](std::string) {});
                  });
  };
  run_loop(std::move(callbacks));
  EXPECT_EQ(activated, std::vector<std::string>{"refresh"});
  EXPECT_EQ(red_closed, 0);
  EXPECT_EQ(red_open, 16 * 16);  // the icon, at menu-icon size
  EXPECT_EQ(red_after_next, 0);
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
