// The menu tree the page builds: positions, what may hold what, options, shortcuts, and the form
// the window layer installs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "bridge/catalogue/menu/accelerator.hpp"
#include "bridge/catalogue/menu/menu_entry.hpp"
#include "bridge/catalogue/menu/menu_options.hpp"

namespace morvella::bridge::catalogue {
namespace {

using ::testing::ElementsAre;

// Reads the direct children only, in order, so a test can compare positions by id without looking
// into submenus.
std::vector<std::string> ids(const MenuEntry& menu) {
  std::vector<std::string> out;
  for (const auto& child : menu.children) out.push_back(child->id);
  return out;
}

// One line per native node: indentation, kind, text and state.
void describe(const native::MenuNode& node, int depth, std::vector<std::string>& out) {
  // The numeric value of the node's kind picks the word, so this order has to follow the
  // declaration of the native kinds. A kind added between them would shift the words, and one
  // added at the end would index past the array.
  static const char* kinds[] = {"submenu", "item", "separator", "check"};
  std::string line = std::string(depth * 2, ' ') + kinds[static_cast<int>(node.kind)];
  if (!node.text.empty()) line += " " + node.text;
  if (node.action != native::StandardAction::None) line += " standard";
  if (!node.enabled) line += " disabled";
  if (node.checked) line += " checked";
  if (node.icon) line += " icon" + std::to_string(node.icon->width);
  if (node.key) {
    // A nonzero character is printed as it is; otherwise the key is a named one. Ctrl+S style keys
    // print as "s", function keys as "F5".
    line += " key " + (node.key->key ? std::string(1, node.key->key) : node.key->named_key);
  }
  out.push_back(line);
  // Children follow their parent, two spaces deeper per level, so the flat list still shows the
  // nesting and the order.
  for (const auto& child : node.children) describe(child, depth + 1, out);
}

// The bar itself gets no line: its submenus start at depth 0. The description is taken after
// `to_native`, so it covers both conversions, from entry to window menu and from window menu to
// native nodes.
std::vector<std::string> describe(const window::Menu& menu) {
  std::vector<std::string> out;
  for (const auto& node : window::to_native(menu).submenus) describe(node, 0, out);
  return out;
}

TEST(MenuTree, InsertPositionsRemoveAndLookup) {
  auto menu = make_entry(MenuKind::Submenu, "m");
  auto a = make_entry(MenuKind::MenuItem, "a");
  auto b = make_entry(MenuKind::MenuItem, "b");
  auto c = make_entry(MenuKind::Check, "c");
  auto d = make_entry(MenuKind::Icon, "d");
  ASSERT_TRUE(insert_items(*menu, 0, {a}));
  ASSERT_TRUE(insert_items(*menu, 0, {b}));     // prepend
  ASSERT_TRUE(insert_items(*menu, 2, {c}));     // append
  // The list is b, a, c here. Inserting before position 1 keeps the batch in its own order and
  // gives b, d, a, a, c.
  ASSERT_TRUE(insert_items(*menu, 1, {d, a}));  // in the middle; `a` twice is allowed
  EXPECT_THAT(ids(*menu), ElementsAre("b", "d", "a", "a", "c"));

  // With five items, position 5 would still append; 6 is the first one refused.
  auto beyond = insert_items(*menu, 6, {b});
  ASSERT_FALSE(beyond);
  EXPECT_EQ(beyond.error().message, "position 6 is out of range for a menu of 5 items");

  ASSERT_TRUE(remove_item(*menu, *a));  // the first occurrence only
  EXPECT_THAT(ids(*menu), ElementsAre("b", "d", "a", "c"));
  // Four items are left, so position 3 is `c`. Once it is gone the same position is past the end,
  // which gives null and not a failure.
  EXPECT_EQ(remove_at(*menu, 3), c);
  EXPECT_EQ(remove_at(*menu, 3), nullptr);
  // `c` has just been taken out: removing it again is an error with a text, while looking it up by
  // id below simply finds nothing.
  EXPECT_EQ(remove_item(*menu, *c).error().message, "item c is not in this menu");
  EXPECT_EQ(find_item(*menu, "d"), d);
  EXPECT_EQ(find_item(*menu, "c"), nullptr);
}

// Builds the chain bar, outer, inner, item first, because the refusals of loops depend on what
// already holds what.
TEST(MenuTree, WhatMayHoldWhat) {
  auto bar = make_entry(MenuKind::Menu, "");
  auto outer = make_entry(MenuKind::Submenu, "outer");
  auto inner = make_entry(MenuKind::Submenu, "inner");
  auto item = make_entry(MenuKind::MenuItem, "item");
  ASSERT_TRUE(insert_items(*bar, 0, {outer}));
  ASSERT_TRUE(insert_items(*outer, 0, {inner}));
  ASSERT_TRUE(insert_items(*inner, 0, {item}));

  struct Case {
    EntryPtr parent, item;
    std::string error;
  };
  // The rows share one tree, which works because a refused insertion leaves it unchanged. In the
  // last row `outer` already holds `inner`, so putting `outer` into `inner` would close a loop.
  const Case cases[] = {
      {item, inner, "a MenuItem has no items"},
      {outer, bar, "a Menu cannot be an item of another menu"},
      {inner, inner, "a submenu cannot hold itself or a menu that holds it"},
      {inner, outer, "a submenu cannot hold itself or a menu that holds it"},
  };
  for (const auto& c : cases) {
    // Position 0 is in range for a menu of any size, so a failure here comes from the pairing and
    // not from the position.
    auto added = insert_items(*c.parent, 0, {c.item});
    ASSERT_FALSE(added) << c.error;
    EXPECT_EQ(added.error().message, c.error);
  }
  // A refused batch adds nothing, not even its good items.
  auto extra = make_entry(MenuKind::MenuItem, "extra");
  // `extra` would be accepted alone; `outer` is refused because it holds `inner`, and it takes
  // `extra` down with it.
  EXPECT_FALSE(insert_items(*inner, 0, {extra, outer}));
  EXPECT_THAT(ids(*inner), ElementsAre("item"));
  // The same submenu in two places is fine: it is not its own ancestor.
  EXPECT_TRUE(insert_items(*bar, 1, {inner}));
  // Generated ids are unique.
  EXPECT_NE(make_entry(MenuKind::MenuItem, "")->id, make_entry(MenuKind::MenuItem, "")->id);
}

TEST(MenuTree, InstalledFormOfEveryKind) {
  EntryContext context;
  context.command = "new";
  context.argument = "options";
  context.app_name = "Morvella";
  // The stub answers every rid with the same 2 by 2 image: 4 pixels of 4 bytes make the 16 bytes.
  // The width shows up later as "icon2".
  context.find_image = [](std::uint32_t) {
    return Result<native::RgbaImage>(native::RgbaImage{2, 2, std::vector<uint8_t>(16, 255)});
  };
  // No element names its kind, so each one is inferred from its members: `items` gives a submenu,
  // `item` a predefined one, `checked` a check item, `icon` an icon item, and the rest a plain
  // item.
  auto options = json::parse(R"({"items": [
      {"text": "&File", "items": [
          {"id": "save", "text": "&Save", "accelerator": "CmdOrCtrl+S"},
          {"item": "Separator"},
          {"text": "Auto save", "checked": true, "enabled": false},
          {"text": "Export", "icon": 7, "accelerator": "F5"},
          {"item": "Copy"},
          {"item": {"About": {"name": "Kitchen", "version": "2.0"}}}]}]})");
  ASSERT_TRUE(options);
  std::vector<EntryPtr> made;
  auto menu = make_from_options(MenuKind::Menu, *options, context, made);
  ASSERT_TRUE(menu) << menu.error().message;
  // The menu, the File submenu and its six items make 8. Each entry is recorded before its
  // children, so File is `made[1]` and the save item `made[2]`.
  EXPECT_EQ(made.size(), 8u);  // the menu first, then every item on the way
  EXPECT_EQ(made[0], *menu);
  EXPECT_EQ(made[2]->id, "save");
  EXPECT_EQ(made[2]->text, "&Save");  // stored as given; the shown form drops the marker

  // The Copy item has a key although the options gave none: it comes with the predefined item. The
  // About text uses the application name from the context, while the name in its options goes to
  // the panel's metadata, checked below.
  EXPECT_THAT(describe(to_window_menu(**menu, {})),
              ElementsAre("submenu File", "  item Save key s", "  separator",
                          "  check Auto save disabled checked", "  item Export icon2 key F5",
                          "  item Copy standard key c", "  item About Morvella standard"));
  EXPECT_EQ((*menu)->children[0]->children[5]->about->name, "Kitchen");
}

TEST(MenuTree, StartupMenuRoundTripsThroughEntries) {
  auto about = window::about_metadata("Morvella", "1.0.0", std::nullopt, std::nullopt);
  auto original = window::build_default_menu("Morvella", "Morvella", about);
  auto entries = from_window_menu(original);
  EXPECT_EQ(entries->kind, MenuKind::Menu);
  EXPECT_EQ(entries->children[4]->id, window::kWindowMenuId);
  EXPECT_EQ(entries->children[0]->children[1]->kind, MenuKind::Predefined);
  auto again = to_window_menu(*entries, {});
  // The descriptions carry no ids, so the Window menu and the standard items are compared by id
  // separately.
  EXPECT_EQ(describe(again), describe(original));
  EXPECT_EQ(window::to_native(again).window_menu_id, window::kWindowMenuId);
  EXPECT_EQ(window::standard_item_ids(again), window::standard_item_ids(original));

  // A submenu the page chose as the Window menu replaces the fixed one.
  SystemMenus chosen{entries->children[1].get(), nullptr};
  // Only the Window menu was chosen. The null Help pointer leaves the fixed Help menu in place, as
  // the last check shows. `chosen` holds raw pointers, so `entries` has to stay alive until the
  // conversion is done.
  auto bar = window::to_native(to_window_menu(*entries, chosen));
  EXPECT_EQ(bar.window_menu_id, entries->children[1]->id);
  EXPECT_EQ(bar.help_menu_id, window::kHelpMenuId);
}

TEST(MenuOptions, ShapeFailuresAreArgumentTexts) {
  EntryContext context;
  context.command = "append";
  context.argument = "items";
  // Fails for every rid, which lets one row show that a lookup error reaches the caller without
  // the argument text around it. `find_image` stays empty because no row asks for an icon; calling
  // an empty `std::function` would throw.
  context.find_entry = [](std::uint32_t rid, std::optional<MenuKind>) -> Result<EntryPtr> {
    return invalid_resource(rid);
  };
  struct Case {
    MenuKind kind;
    std::string options;
    std::string error;
  };
  // Two sorts of text are expected. Options of the wrong shape are reported with the command and
  // argument names, while failures of insertion, lookup and accelerator parsing pass through
  // unchanged.
  const Case cases[] = {
      {MenuKind::MenuItem, R"({"text": 5})",
       "invalid args `items` for command `append`: invalid type: integer `5`, expected a string"},
      {MenuKind::Predefined, R"({"text": "x"})",
       "invalid args `items` for command `append`: missing field `item`"},
      {MenuKind::Predefined, R"({"item": "Paint"})",
       "invalid args `items` for command `append`: unknown variant `Paint`, expected one of "
       "`Separator`, `Copy`, `Cut`, `Paste`, `SelectAll`, `Undo`, `Redo`, `Minimize`, "
       "`Maximize`, `Fullscreen`, `Hide`, `HideOthers`, `ShowAll`, `CloseWindow`, `Quit`, "
       "`Services`, `BringAllToFront`, `About`"},
      {MenuKind::Submenu, R"({"items": [{"kind": "Menu"}]})",
       "a Menu cannot be an item of another menu"},
      {MenuKind::Submenu, R"({"items": [{"rid": 12}]})", "The resource id 12 is invalid."},
      {MenuKind::Submenu, R"({"items": [null]})",
       "invalid args `items` for command `append`: invalid type: null, expected struct "
       "MenuItemOptions"},
      {MenuKind::MenuItem, R"({"accelerator": "Hyper+K"})",
       "invalid accelerator `Hyper+K`: unknown modifier `Hyper`"},
  };
  for (const auto& c : cases) {
    // A fresh list per row, since a failed build leaves the entries it had already made in the
    // list.
    std::vector<EntryPtr> made;
    auto made_entry = make_from_options(c.kind, *json::parse(c.options), context, made);
    ASSERT_FALSE(made_entry) << c.options;
    EXPECT_EQ(made_entry.error().message, c.error);
  }
}

TEST(Accelerator, ModifiersAndKeys) {
  struct Case {
    std::string text;
    std::string expected;  // "csoc" flags then the key, or the failure reason
  };
  // Prints the four modifiers in fixed places, command, shift, option, control, with "-" for one
  // that is off, so a modifier set by mistake shows up too.
  auto show = [](const native::KeyEquivalent& k) {
    std::string flags = std::string(k.command ? "C" : "-") + (k.shift ? "S" : "-") +
                        (k.option ? "A" : "-") + (k.control ? "^" : "-");
    return flags + " " + (k.named_key.empty() ? std::string(1, k.key) : k.named_key);
  };
  // Only the last part can be the key, so `Tab` before `K` is judged as a modifier. In "Ctrl++"
  // the second plus is the key itself, whereas "Ctrl+" has nothing after its separator.
  // `CmdOrCtrl` and `Super` set command; plain `Ctrl` sets control.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+S", "CS-- s"},
      {"commandorcontrol+q", "C--- q"},
      {"Alt+F4", "--A- F4"},
      {"Ctrl+Option+Delete", "--A^ Delete"},
      {"Ctrl++", "---^ +"},
      {"Super+Plus", "C--- +"},
      {"Shift+ArrowUp", "-S-- Up"},
      {"Esc", "---- Escape"},
      {"Ctrl+", "no key"},
      {"Shift", "no key"},
      {"", "no key"},
      {"Ctrl+F25", "unknown key `F25`"},
      {"Ctrl+Tab+K", "unknown modifier `Tab`"},
  };
  for (const auto& c : cases) {
    auto key = parse_accelerator(c.text);
    // `expected` holds either the printed key or the failure reason. A row meant to fail that
    // parses anyway still fails the test, because no printed key equals a reason.
    if (key) {
      EXPECT_EQ(show(*key), c.expected) << c.text;
    } else {
      EXPECT_EQ(key.error().message, "invalid accelerator `" + c.text + "`: " + c.expected);
    }
  }
}

}  // namespace
}  // namespace morvella::bridge::catalogue
