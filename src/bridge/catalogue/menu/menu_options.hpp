#pragma once
// Menus and items made from the options a page gives (`plugin:menu|new`, and the `items` of
// `append`, `prepend` and `insert`). Options are one object, every member optional:
//
//   {id, text, enabled, accelerator}                      MenuItem
//   {id, text, enabled, checked, accelerator}             Check
//   {id, text, enabled, accelerator, icon: imageRid}      Icon
//   {id, text, enabled, items: [...]}                     Submenu
//   {id, items: [...]}                                    Menu
//   {id, text, item: "Copy" | "Separator" | {"About": {...}} | ...}   Predefined
//
// An element of `items` is either an entry the page already holds, `{rid, kind}`, or the
// options of a new one, whose kind is its `kind` member or follows from its members (`items`: a
// Submenu, `item`: Predefined, `checked`: Check, `icon`: Icon, otherwise a MenuItem).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/catalogue/menu/menu_entry.hpp"
#include "support/json.hpp"

namespace morvella::bridge::catalogue {

struct EntryContext {
  std::string command;                   // for argument texts
  std::string argument;                  // the argument being read ("options", "items")
  std::shared_ptr<PageChannel> channel;  // given to every new entry
  std::string app_name;                  // fills the names of predefined items
  // An entry the page holds ("The resource id {rid} is invalid." when there is none).
  std::function<Result<EntryPtr>(std::uint32_t rid, std::optional<MenuKind> kind)> find_entry;
  // An image of the caller's table, as the icon of an item.
  std::function<Result<native::RgbaImage>(std::uint32_t rid)> find_image;
};

// A new entry of `kind` from `options` (null: every default) with its nested items. Every entry
// made on the way is appended to `made`, the new entry first. Shape failures are the argument
// text of `context.argument`.
Result<EntryPtr> make_from_options(MenuKind kind, const json::Value& options,
                                   const EntryContext& context, std::vector<EntryPtr>& made);
// One element of an `items` list.
Result<EntryPtr> item_from_value(const json::Value& value, const EntryContext& context,
                                 std::vector<EntryPtr>& made);

}  // namespace morvella::bridge::catalogue
