/*
 * Turns the JSON options of a page into menu entries, recursively. Each options object is read
 * whole into one record of optional members; the caller's kind or the members present then decide
 * which entry is built. Nested items go back through `item_from_value`, which either looks up an
 * entry by rid or builds a new one, and the finished children are inserted into their parent
 * together. New entries share the context's channel and are appended to the caller's list, where
 * they stay even when a later step fails.
 */
#include "bridge/catalogue/menu/menu_options.hpp"

#include "bridge/catalogue/menu/accelerator.hpp"
#include "command/command_call.hpp"

namespace morvella::bridge::catalogue {
namespace {

using native::StandardAction;

// Every member is optional because absence carries meaning: it leaves the entry's default alone,
// and it takes part in choosing the kind. `item` and `items` stay raw JSON here, since reading
// them depends on the kind and the context.
struct Options {
  std::optional<std::uint32_t> rid;
  std::optional<MenuKind> kind;
  std::optional<std::string> id;
  std::optional<std::string> text;
  std::optional<bool> enabled;
  std::optional<bool> checked;
  std::optional<std::string> accelerator;
  std::optional<std::uint32_t> icon;
  std::optional<json::Value> item;
  std::optional<std::vector<json::Value>> items;
};

Status read_json(const json::Reader& r, const json::Value& v, Options& o) {
  json::Record rec(r, v, "struct MenuItemOptions");
  rec.optional("rid", o.rid);
  rec.optional("kind", o.kind);
  rec.optional("id", o.id);
  rec.optional("text", o.text);
  rec.optional("enabled", o.enabled);
  rec.optional("checked", o.checked);
  rec.optional("accelerator", o.accelerator);
  rec.optional("icon", o.icon);
  rec.optional("item", o.item);
  rec.optional("items", o.items);
  return rec.finish();
}

// The About panel's fields, read in this namespace so that the reader finds them.
struct AboutFields {
  native::AboutMetadata about;
};

Status read_json(const json::Reader& r, const json::Value& v, AboutFields& fields) {
  native::AboutMetadata& about = fields.about;
  json::Record rec(r, v, "struct AboutMetadata");
  rec.optional("name", about.name);
  rec.optional("version", about.version);
  rec.optional("shortVersion", about.short_version);
  rec.optional("copyright", about.copyright);
  rec.optional("authors", about.authors);
  rec.optional("credits", about.credits);
  return rec.finish();
}

// A predefined item: its action (none for a separator) and its About metadata.
struct Predefined {
  std::optional<StandardAction> action;
  std::optional<native::AboutMetadata> about;
};

// The position of a name is its meaning: `action_of` looks up its table by the same index. Add or
// move a name in both places together. An unknown name is reported with this list, in this order.
const std::vector<std::string_view>& predefined_names() {
  static const std::vector<std::string_view> names{
      "Separator",       "Copy",        "Cut",  "Paste",
      "SelectAll",       "Undo",        "Redo", "Minimize",
      "Maximize",        "Fullscreen",  "Hide", "HideOthers",
      "ShowAll",         "CloseWindow", "Quit", "Services",
      "BringAllToFront", "About"};
  return names;
}

// Parallel to `predefined_names`, with no range check, so the index has to come from that list.
// For example "Maximize" is name 8 and action 8 is `Zoom`; "Fullscreen" is 9, `ToggleFullScreen`.
std::optional<StandardAction> action_of(std::size_t index) {
  static const StandardAction actions[] = {StandardAction::None,
                                           StandardAction::Copy,
                                           StandardAction::Cut,
                                           StandardAction::Paste,
                                           StandardAction::SelectAll,
                                           StandardAction::Undo,
                                           StandardAction::Redo,
                                           StandardAction::Minimize,
                                           StandardAction::Zoom,
                                           StandardAction::ToggleFullScreen,
                                           StandardAction::Hide,
                                           StandardAction::HideOthers,
                                           StandardAction::ShowAll,
                                           StandardAction::CloseWindow,
                                           StandardAction::Quit,
                                           StandardAction::Services,
                                           StandardAction::BringAllToFront,
                                           StandardAction::About};
  if (index == 0) return std::nullopt;  // the separator
  return actions[index];
}

Result<Predefined> read_predefined(const json::Reader& r, const json::Value& v) {
  // The object form is taken only with exactly one member named "About". Another object, or one
  // with a second member, falls through to the type error below.
  if (v.is_object() && v.members().size() == 1 && v.members()[0].key == "About") {
    std::optional<AboutFields> fields;
    MORVELLA_TRY(json::read(r, v.members()[0].value, fields));
    Predefined about{StandardAction::About, std::nullopt};
    // Without fields the metadata stays unset, the same result as the plain string "About" gives
    // further down.
    if (fields) about.about = std::move(fields->about);
    return about;
  }
  if (!v.is_string()) return r.invalid_type(v, "a predefined item name or {\"About\": …}");
  auto index = MORVELLA_TRY(json::read_variant(r, v, predefined_names()));
  return Predefined{action_of(index), std::nullopt};
}

// The order of the tests settles options that fit several kinds. An explicit `kind` wins;
// `{checked, icon}` becomes a Check, whose icon is then ignored.
MenuKind inferred_kind(const Options& o) {
  if (o.kind) return *o.kind;
  if (o.items) return MenuKind::Submenu;
  if (o.item) return MenuKind::Predefined;
  if (o.checked) return MenuKind::Check;
  if (o.icon) return MenuKind::Icon;
  return MenuKind::MenuItem;
}

Result<Options> read_options(const json::Value& value, const EntryContext& context) {
  Options options;
  // Null stands for all defaults, so a caller that must not accept null has to refuse it before
  // calling.
  if (value.is_null()) return options;
  auto read = json::read(json::Reader(false), value, options);
  if (!read) {
    return fail(
        command::invalid_argument_text(context.command, context.argument, read.error().message));
  }
  return options;
}

Result<EntryPtr> make_entry_from(MenuKind kind, const Options& o, const json::Value& value,
                                 const EntryContext& context, std::vector<EntryPtr>& made) {
  EntryPtr entry;
  if (kind == MenuKind::Predefined) {
    json::Reader reader(false);
    // `item` is optional in the record because the other kinds lack it, so its absence can only be
    // reported here, once the kind is known.
    if (!o.item) {
      return fail(command::invalid_argument_text(context.command, context.argument,
                                                 reader.missing_field(value, "item").message));
    }
    auto predefined = read_predefined(reader, *o.item);
    if (!predefined) {
      return fail(command::invalid_argument_text(context.command, context.argument,
                                                 predefined.error().message));
    }
    entry =
        make_predefined(predefined->action, o.id.value_or(""), context.app_name, predefined->about);
  } else {
    entry = make_entry(kind, o.id.value_or(""));
  }
  // Recorded before the children are built and before the steps below that can fail. This puts a
  // parent ahead of its items, and a failure still leaves the caller a list of what was made.
  made.push_back(entry);
  // Comes after the entry is made, so that a given text replaces the standard text of a predefined
  // item.
  if (o.text) entry->text = *o.text;
  if (o.enabled) entry->enabled = *o.enabled;
  if (kind == MenuKind::Check && o.checked) entry->checked = *o.checked;
  // For other kinds the accelerator is not even parsed, so a malformed one on a submenu is ignored
  // and raises no error.
  if (o.accelerator &&
      (kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon)) {
    entry->key = MORVELLA_TRY(parse_accelerator(*o.accelerator));
  }
  // The image is looked up only for an Icon, so a bad image rid on another kind goes unnoticed.
  if (kind == MenuKind::Icon && o.icon) entry->icon = MORVELLA_TRY(context.find_image(*o.icon));
  entry->channel = context.channel;
  if (o.items && holds_items(kind)) {
    std::vector<EntryPtr> children;
    for (const json::Value& child : *o.items) {
      children.push_back(MORVELLA_TRY(item_from_value(child, context, made)));
    }
    // One call for all children: if one is refused, such as a Menu among the items, none is
    // inserted and the whole build fails.
    MORVELLA_TRY(insert_items(*entry, 0, children));
  }
  return entry;
}

}  // namespace

// The caller fixes the kind here, so `kind` and `rid` members in the options have no effect at
// this level; they count only for nested items.
Result<EntryPtr> make_from_options(MenuKind kind, const json::Value& options,
                                   const EntryContext& context, std::vector<EntryPtr>& made) {
  auto read = MORVELLA_TRY(read_options(options, context));
  return make_entry_from(kind, read, options, context, made);
}

Result<EntryPtr> item_from_value(const json::Value& value, const EntryContext& context,
                                 std::vector<EntryPtr>& made) {
  // Without this test a null element would read as empty options and become a blank MenuItem.
  if (value.is_null()) {
    auto refused = json::Reader(false).invalid_type(value, "struct MenuItemOptions");
    return fail(command::invalid_argument_text(context.command, context.argument, refused.message));
  }
  auto read = MORVELLA_TRY(read_options(value, context));
  // A rid decides alone: the other members, `kind` apart, are ignored, and the entry found is not
  // added to `made` because it is not new.
  if (read.rid) return context.find_entry(*read.rid, read.kind);
  return make_entry_from(inferred_kind(read), read, value, context, made);
}

}  // namespace morvella::bridge::catalogue
