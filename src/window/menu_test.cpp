/*
 * Checks the default menu as the backend would receive it, then the two text helpers. The
 * DefaultMenu tests build the menu, convert it with to_native and compare the resulting bar with
 * tables of expected rows; the MenuText tests call strip_mnemonics and standard_item directly.
 * Generated ids come from one process-wide counter that all these tests advance, so ids are
 * compared only with each other and no test relies on a particular number or on the order in which
 * the tests run.
 */
#include "window/menu.hpp"

#include <gtest/gtest.h>

#include <set>

namespace morvella::window {
namespace {

using native::KeyEquivalent;
using native::MenuNode;
using native::StandardAction;

// One expected row of a submenu. In a separator row the action and key are placeholders, because
// expect_items stops comparing once the kind has matched.
struct ExpectedItem {
  std::string shown;  // "-" for a separator
  StandardAction action;
  std::optional<KeyEquivalent> key;
};

// Command is set in every result, so the flags only add modifiers: cmd('h', false, true) is
// Command+Option+H. The braces fill KeyEquivalent by position, so a change in its field order
// would need the same change here.
std::optional<KeyEquivalent> cmd(char key, bool shift = false, bool option = false,
                                 bool control = false) {
  return KeyEquivalent{key, true, shift, option, control};
}

// The ASSERT macros return from this helper only, so after a mismatch in one submenu the calling
// test still goes on to the next. Checking the size first keeps the indexing below within both
// lists.
void expect_items(const MenuNode& submenu, const std::vector<ExpectedItem>& expected) {
  ASSERT_EQ(submenu.children.size(), expected.size()) << submenu.text;
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& node = submenu.children[i];
    const auto& want = expected[i];
    SCOPED_TRACE(submenu.text + " item " + std::to_string(i));
    EXPECT_TRUE(node.enabled);
    if (want.shown == "-") {
      EXPECT_EQ(node.kind, MenuNode::Kind::Separator);
      continue;
    }
    EXPECT_EQ(node.kind, MenuNode::Kind::Item);
    EXPECT_EQ(node.text, want.shown);
    EXPECT_EQ(node.action, want.action);
    // Must be fatal: past this point both keys are dereferenced if one is expected.
    ASSERT_EQ(node.key.has_value(), want.key.has_value());
    if (want.key) {
      EXPECT_EQ(node.key->key, want.key->key);
      EXPECT_EQ(node.key->command, want.key->command);
      EXPECT_EQ(node.key->shift, want.key->shift);
      EXPECT_EQ(node.key->option, want.key->option);
      EXPECT_EQ(node.key->control, want.key->control);
    }
  }
}

TEST(DefaultMenu, TreeTextsKeysAndActions) {
  auto about = about_metadata("Morvella", "1.0.0", std::nullopt, std::nullopt);
  // The application name is padded on purpose: the items below must read "About Morvella" without
  // the spaces or the newline.
  auto menu = build_default_menu("Morvella", "  Morvella \n", about);
  auto bar = to_native(menu);
  using A = StandardAction;
  const std::optional<KeyEquivalent> none;

  // Fatal, since the rest of the test indexes submenus 0 to 5 directly.
  ASSERT_EQ(bar.submenus.size(), 6u);
  std::vector<std::string> titles;
  for (const auto& submenu : bar.submenus) {
    EXPECT_EQ(submenu.kind, MenuNode::Kind::Submenu);
    EXPECT_TRUE(submenu.enabled);
    titles.push_back(submenu.text);
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Morvella", "File", "Edit", "View", "Window", "Help"}));
  expect_items(bar.submenus[0], {{"About Morvella", A::About, none},
                                 {"-", A::None, none},
                                 {"Services", A::Services, none},
                                 {"-", A::None, none},
                                 {"Hide Morvella", A::Hide, cmd('h')},
                                 {"Hide Others", A::HideOthers, cmd('h', false, true)},
                                 {"-", A::None, none},
                                 {"Quit Morvella", A::Quit, cmd('q')}});
  expect_items(bar.submenus[1], {{"Close Window", A::CloseWindow, cmd('w')}});
  expect_items(bar.submenus[2], {{"Undo", A::Undo, cmd('z')},
                                 {"Redo", A::Redo, cmd('z', true)},
                                 {"-", A::None, none},
                                 {"Cut", A::Cut, cmd('x')},
                                 {"Copy", A::Copy, cmd('c')},
                                 {"Paste", A::Paste, cmd('v')},
                                 {"Select All", A::SelectAll, cmd('a')}});
  expect_items(bar.submenus[3],
               {{"Toggle Full Screen", A::ToggleFullScreen, cmd('f', false, false, true)}});
  // Close Window stands here and in File with the same key, and each place gets its own item.
  expect_items(bar.submenus[4], {{"Minimize", A::Minimize, cmd('m')},
                                 {"Zoom", A::Zoom, none},
                                 {"-", A::None, none},
                                 {"Close Window", A::CloseWindow, cmd('w')}});
  expect_items(bar.submenus[5], {});

  // The About item carries the metadata: name and version only.
  const auto& about_item = bar.submenus[0].children[0];
  ASSERT_TRUE(about_item.about.has_value());
  EXPECT_EQ(about_item.about->name, "Morvella");
  EXPECT_EQ(about_item.about->version, "1.0.0");
  EXPECT_FALSE(about_item.about->copyright.has_value());
  EXPECT_FALSE(about_item.about->short_version.has_value());
  EXPECT_TRUE(about_item.about->authors.empty());
}

TEST(DefaultMenu, FixedAndGeneratedIds) {
  auto menu = build_default_menu("Morvella", "Morvella", native::AboutMetadata{});
  auto bar = to_native(menu);
  EXPECT_EQ(bar.submenus[4].id, "__host_window_menu__");
  EXPECT_EQ(bar.submenus[5].id, "__host_help_menu__");
  EXPECT_EQ(bar.window_menu_id, "__host_window_menu__");
  EXPECT_EQ(bar.help_menu_id, "__host_help_menu__");

  // Every other element has a decimal id, unique in the process; the Window submenu's items
  // are created before the application submenu's.
  std::set<std::string> ids{menu.id};
  // Starts at 1 because the set already holds the menu's own id. The walk adds 4 submenus and 21
  // items, separators included, which makes 26.
  size_t count = 1;
  // A std::function rather than auto, so that the lambda can call itself for the children.
  std::function<void(const MenuNode&)> walk = [&](const MenuNode& node) {
    if (node.id != "__host_window_menu__" && node.id != "__host_help_menu__") {
      // An empty id would pass this digit test, but two empty ones would collapse in the set and
      // fail the count comparison below.
      EXPECT_EQ(node.id.find_first_not_of("0123456789"), std::string::npos) << node.id;
      ids.insert(node.id);
      ++count;
    }
    for (const auto& child : node.children) walk(child);
  };
  for (const auto& submenu : bar.submenus) walk(submenu);
  EXPECT_EQ(ids.size(), count);
  // Compared as numbers, because as text "10" would sort before "9".
  EXPECT_LT(std::stoull(bar.submenus[4].children[0].id),
            std::stoull(bar.submenus[0].children[0].id));

  auto again = build_default_menu("Morvella", "Morvella", native::AboutMetadata{});
  EXPECT_GT(std::stoull(again.id), std::stoull(menu.id));
  // The 21 items less 5 separators; neither separators nor submenus are counted.
  EXPECT_EQ(standard_item_ids(menu).size(), 16u);  // every item is a standard one
}

// Markers are read from left to right in pairs: in "&&&Copy" the first two give "&" and the third
// is dropped, leaving "&Copy".
TEST(MenuText, MnemonicMarkers) {
  const std::pair<const char*, const char*> cases[] = {
      {"C&lose Window", "Close Window"},
      {"Salt && Pepper", "Salt & Pepper"},
      {"&&&Copy", "&Copy"},
      {"trailing&", "trailing"},
      {"&&&&", "&&"},
      {"plain", "plain"},
      {"", ""},
  };
  for (const auto& [stored, shown] : cases) EXPECT_EQ(strip_mnemonics(stored), shown) << stored;
}

TEST(MenuText, NamePlaceholderIsTrimmedAndMayBeEmpty) {
  EXPECT_EQ(standard_item(StandardAction::Quit, "\t My App  ").text, "Quit My App");
  // A blank name trims to nothing, and the space before the placeholder stays, hence the trailing
  // space.
  EXPECT_EQ(standard_item(StandardAction::Hide, "   ").text, "Hide ");
  EXPECT_EQ(standard_item(StandardAction::ShowAll, "x").text, "Show All");
  EXPECT_EQ(standard_item(StandardAction::BringAllToFront, "x").text, "Bring All to Front");
}

}  // namespace
}  // namespace morvella::window
