/*
 * Keeps a main-thread model of the menus that pages build and mirrors it to the native ones. A
 * command resolves a rid in the calling web view's table to a shared entry, reads or changes it,
 * then converts and installs again the tracked menus that contain it. The model is changed and
 * converted inside an inner scope, and the native calls follow after it with the converted form.
 * In the other direction, an activation arrives with an id, finds the live entries registered
 * under it, toggles check items and sends a message on each entry's channel.
 */
#include "bridge/catalogue/menu/menu_component.hpp"

#include <map>
#include <vector>

#include "bridge/catalogue/image_resource.hpp"
#include "bridge/catalogue/menu/accelerator.hpp"
#include "bridge/catalogue/menu/menu_entry.hpp"
#include "bridge/catalogue/menu/menu_options.hpp"
#include "settings/product.hpp"
#include "support/checked_number.hpp"
#include "support/semver.hpp"
#include "window/shell.hpp"

namespace morvella::bridge::catalogue {
namespace {

using command::CommandCall;
using json::Value;

// Every command runs on the main thread, where the native menus live.
constexpr command::Runs kMain = command::Runs::on_main_thread;

// `{rid, kind}` naming an entry the page holds (inside `remove`'s `item`).
struct EntryRef {
  std::uint32_t rid = 0;
  // Narrows the lookup when given: `find` then refuses an entry of another kind.
  std::optional<MenuKind> kind;
};

Status read_json(const json::Reader& r, const Value& v, EntryRef& ref) {
  json::Record rec(r, v, "struct MenuItemRef");
  rec.required("rid", ref.rid);
  rec.optional("kind", ref.kind);
  return rec.finish();
}

// Where a context menu opens: physical pixels from the top-left of the window's content area,
// or logical ones with "type": "Logical".
struct PopupPosition {
  double x = 0;
  double y = 0;
  std::string type = "Physical";
};

Status read_json(const json::Reader& r, const Value& v, PopupPosition& p) {
  json::Record rec(r, v, "struct Position");
  rec.required("x", p.x);
  rec.required("y", p.y);
  rec.field("type", [&p](const json::Reader& r, const Value& v) -> Status {
    // The index follows the order of this list, so the list and the test below must change
    // together. Without a "type" the default stays Physical.
    auto index = MORVELLA_TRY(json::read_variant(r, v, {"Physical", "Logical"}));
    p.type = index == 0 ? "Physical" : "Logical";
    return {};
  });
  return rec.finish();
}

Error does_not_apply(const CommandCall& call, MenuKind kind) {
  return fail(call.command + " does not apply to kind " + std::string(kind_name(kind)));
}

// Also decides which entries have an enabled state: `is_enabled` and `set_enabled` test it too.
bool has_text(MenuKind kind) { return kind != MenuKind::Menu; }
// Submenus and predefined entries have text but take no accelerator.
bool has_key(MenuKind kind) {
  return kind == MenuKind::MenuItem || kind == MenuKind::Check || kind == MenuKind::Icon;
}

// A menu to install: the application menu (no label) or one window's menu bar.
struct Install {
  std::optional<std::string> window_label;
  window::Menu menu;
};

// Owns the entries that are installed, through shared pointers, so they stay alive and can be
// rebuilt whether or not a page still holds a rid for them. The index by id is weak and keeps
// nothing alive.
class MenuComponent final : public command::Component {
 public:
  explicit MenuComponent(MenuComponentConfig config)
      : Component("menu"), config_(std::move(config)) {
    add_commands();
  }

  void on_notification(window::Shell& shell, const window::LoopNotification& n) override {
    if (const auto* menu = std::get_if<window::notification::MenuActivated>(&n)) {
      activated(shell, menu->id);
    } else if (const auto* window = std::get_if<window::notification::Window>(&n)) {
      if (std::holds_alternative<window::window_event::Destroyed>(window->event)) {
        on_main_thread(shell);
        // Without this, `stale` would go on building menus for a window that is gone, and a later
        // window with the same label would get the old menu back as its previous one.
        window_menus_.erase(window->label);
      }
    }
  }

 private:
  void add_commands();

  // The registry is the main thread's, like the native menus it mirrors: every command runs
  // there, and so do the notifications.
  static void on_main_thread(window::Shell& shell) {
    shell.main_thread().expect_main_thread("menu registry");
  }

  // --- lookups

  Result<EntryPtr> find(const std::string& webview, std::uint32_t rid,
                        std::optional<MenuKind> kind) {
    on_main_thread(*shell());
    auto entry = MORVELLA_TRY(config_.tables->webview(webview).get<MenuEntry>(rid));
    // A rid that exists but names another kind is refused as an invalid resource, so callers need
    // no check of their own when they pass a kind.
    if (kind && entry->kind != *kind) return invalid_resource(rid);
    return entry;
  }

  // The entry named by the call's `rid` (and `kind`, when given).
  Result<EntryPtr> target(const CommandCall& call) {
    auto rid = MORVELLA_TRY(call.argument<std::uint32_t>("rid"));
    auto kind = MORVELLA_TRY(call.optional_argument<MenuKind>("kind"));
    return find(call.webview_label, rid, kind);
  }

  Result<EntryPtr> target_holding_items(const CommandCall& call) {
    EntryPtr entry = MORVELLA_TRY(target(call));
    if (!holds_items(entry->kind)) return does_not_apply(call, entry->kind);
    return entry;
  }

  // The entry's rid in the web view's table; an entry the page never held there, or closed,
  // gets a new one.
  std::uint32_t rid_in(const EntryPtr& entry, const std::string& webview) {
    HandleTable& table = config_.tables->webview(webview);
    // The remembered rid is only a hint, since the page may have closed it. It is reused only if
    // the table still holds this very entry there, so repeated `items` or `get` calls give the
    // page one rid per entry instead of a new one each time.
    if (auto known = entry->rids.find(webview); known != entry->rids.end()) {
      auto held = table.get<MenuEntry>(known->second);
      if (held && held->get() == entry.get()) return known->second;
    }
    std::uint32_t rid = table.add(entry);
    // Replaces the outdated rid, so the next lookup from this web view succeeds at once.
    entry->rids[webview] = rid;
    return rid;
  }

  // Not a pure conversion: it may add the entry to the web view's table. Use it only for entries
  // the page is meant to receive.
  Value ref(const EntryPtr& entry, const std::string& webview) {
    return Value::object({{"rid", Value::unsigned_integer(rid_in(entry, webview))},
                          {"id", Value::string(entry->id)},
                          {"kind", Value::string(std::string(kind_name(entry->kind)))}});
  }

  // Activations find entries by id.
  void remember(const EntryPtr& entry) {
    on_main_thread(*shell());
    auto& known = by_id_[entry->id];
    // Sweeps only the list of this id. It keeps the list from growing when a page makes entries
    // with the same id again and again.
    std::erase_if(known, [](const std::weak_ptr<MenuEntry>& e) { return e.expired(); });
    known.push_back(entry);
  }
  // For trees converted from a window menu. Entries made from page options are collected in a
  // `made` list and remembered one by one instead.
  void remember_tree(const EntryPtr& entry) {
    remember(entry);
    for (const EntryPtr& child : entry->children) remember_tree(child);
  }

  EntryContext context_for(const CommandCall& call, std::string argument,
                           std::shared_ptr<PageChannel> channel) {
    EntryContext context;
    context.command = call.command;
    context.argument = std::move(argument);
    context.channel = std::move(channel);
    context.app_name = config_.product_name;
    // The label is captured by value, so a rid nested in the options is resolved in the caller's
    // own table, by the same rules as a top-level rid.
    context.find_entry = [this, webview = call.webview_label](std::uint32_t rid,
                                                              std::optional<MenuKind> kind) {
      return find(webview, rid, kind);
    };
    context.find_image = [this, webview = call.webview_label](std::uint32_t rid) {
      return image(webview, rid);
    };
    return context;
  }

  Result<native::RgbaImage> image(const std::string& webview, std::uint32_t rid) {
    auto image = MORVELLA_TRY(config_.tables->webview(webview).get<ImageResource>(rid));
    // The backend reads width × height × 4 bytes.
    auto bytes = checked::product({image->width(), image->height(), 4});
    if (!bytes || image->rgba().size() != *bytes) {
      return fail("image " + std::to_string(rid) + " does not hold width × height RGBA pixels");
    }
    return native::RgbaImage{image->width(), image->height(), image->rgba()};
  }

  // These are raw pointers borrowed from the two members. Use the result up before either member
  // is assigned again.
  SystemMenus system_menus() const { return {windows_menu_.get(), help_menu_.get()}; }

  // The installed menus that show `changed`, in the form to install again.
  std::vector<Install> stale(const MenuEntry& changed) const {
    std::vector<Install> installs;
    // With no application menu set by a page there is nothing to convert here: the start-up menu
    // stays as installed.
    if (app_menu_ && contains(*app_menu_, changed)) {
      installs.push_back({std::nullopt, to_window_menu(*app_menu_, system_menus())});
    }
    for (const auto& [label, menu] : window_menus_) {
      // Window menus are converted without the system submenus, which belong to the application
      // menu alone. The stored pointer is dereferenced unchecked, so the map must never keep a
      // null entry.
      if (contains(*menu, changed)) installs.push_back({label, to_window_menu(*menu, {})});
    }
    return installs;
  }

  // --- native side

  static Status install(window::Shell& shell, const Install& install) {
    if (!install.window_label) return shell.install_menu(install.menu);
    native::Window* window = shell.window(*install.window_label);
    if (window == nullptr) return {};  // closed meanwhile: nothing shows it any more
    return shell.application().set_window_menu(*window, window::to_native(install.menu));
  }
  static Status install_all(window::Shell& shell, const std::vector<Install>& installs) {
    // Stops at the first failure; menus later in the list are then not installed.
    for (const Install& each : installs) MORVELLA_TRY(install(shell, each));
    return {};
  }

  // A change to one entry: the model, then the menus that show it.
  Result<Value> change(window::Shell& shell, const CommandCall& call,
                       const std::function<Status(MenuEntry&)>& apply) {
    std::vector<Install> installs;
    {
      EntryPtr entry = MORVELLA_TRY(target(call));
      // A refusal by `apply` returns before anything is converted, so no native menu is touched.
      // After a success, an item shown in the application menu and in two window menus gives three
      // installs, while an item in no tracked menu gives none and only the model changes.
      MORVELLA_TRY(apply(*entry));
      installs = stale(*entry);
    }
    MORVELLA_TRY(install_all(shell, installs));
    return Value();
  }

  // A property read.
  Result<Value> read(const CommandCall& call, const std::function<Result<Value>(MenuEntry&)>& get) {
    EntryPtr entry = MORVELLA_TRY(target(call));
    return get(*entry);
  }

  Result<Value> add_items(window::Shell& shell, const CommandCall& call,
                          std::optional<std::size_t> position);
  Result<Value> make(const CommandCall& call);
  Result<Value> set_as_app_menu(window::Shell& shell, const CommandCall& call);
  Result<Value> set_as_window_menu(window::Shell& shell, const CommandCall& call);
  Result<Value> set_system_menu(window::Shell& shell, const CommandCall& call, EntryPtr& slot);
  Result<Value> popup(window::Shell& shell, const CommandCall& call);
  void activated(window::Shell& shell, const std::string& id);

  MenuComponentConfig config_;
  EntryPtr app_menu_;                             // null: the menu installed at start-up
  std::map<std::string, EntryPtr> window_menus_;  // by window label
  EntryPtr windows_menu_;                         // remembered for the application menu
  EntryPtr help_menu_;
  // Several live entries may share an id, and an activation reaches them all. Expired pointers are
  // skipped there and removed by the next `remember` of the same id.
  std::map<std::string, std::vector<std::weak_ptr<MenuEntry>>> by_id_;
};

void MenuComponent::add_commands() {
  declare("new", kMain, [this](const CommandCall& call) { return make(call); });
  declare("create_default", kMain, [this](const CommandCall& call) -> Result<Value> {
    EntryPtr menu = from_window_menu(
        window::build_default_menu(config_.product_name, config_.product_name, config_.about));
    // The converted tree has no `made` list, so the whole of it is registered here; otherwise
    // activations of these items would find no entry.
    remember_tree(menu);
    return ref(menu, call.webview_label);
  });
  // No position stands for the end; `add_items` turns it into the child count once the parent is
  // known.
  declare("append", kMain,
          [this](const CommandCall& call) { return add_items(*shell(), call, std::nullopt); });
  declare("prepend", kMain,
          [this](const CommandCall& call) { return add_items(*shell(), call, 0); });
  declare("insert", kMain, [this](const CommandCall& call) -> Result<Value> {
    auto position = MORVELLA_TRY(call.argument<std::uint32_t>("position"));
    return add_items(*shell(), call, position);
  });
  declare("remove", kMain, [this](const CommandCall& call) -> Result<Value> {
    std::vector<Install> installs;
    {
      EntryPtr parent = MORVELLA_TRY(target_holding_items(call));
      auto named = MORVELLA_TRY(call.argument<EntryRef>("item"));
      // The item is resolved before the parent changes, so an invalid rid or a wrong kind leaves
      // the menu as it was.
      EntryPtr item = MORVELLA_TRY(find(call.webview_label, named.rid, named.kind));
      MORVELLA_TRY(remove_item(*parent, *item));
      installs = stale(*parent);
    }
    MORVELLA_TRY(install_all(*shell(), installs));
    return Value();
  });
  declare("remove_at", kMain, [this](const CommandCall& call) -> Result<Value> {
    Value answer;
    std::vector<Install> installs;
    {
      EntryPtr parent = MORVELLA_TRY(target_holding_items(call));
      auto position = MORVELLA_TRY(call.argument<std::uint32_t>("position"));
      EntryPtr removed = remove_at(*parent, position);
      // Nothing was removed, so the answer is null and no menu is installed again.
      if (!removed) return Value();
      // The local pointer keeps the entry alive after its parent has let go of it, and the
      // reference lets the page insert it elsewhere.
      answer = ref(removed, call.webview_label);
      installs = stale(*parent);
    }
    MORVELLA_TRY(install_all(*shell(), installs));
    return answer;
  });
  declare("items", kMain, [this](const CommandCall& call) -> Result<Value> {
    EntryPtr parent = MORVELLA_TRY(target_holding_items(call));
    std::vector<Value> items;
    // A child the page has never held, such as one from a converted start-up menu, gets its rid
    // here.
    for (const EntryPtr& child : parent->children) items.push_back(ref(child, call.webview_label));
    return Value::array(std::move(items));
  });
  declare("get", kMain, [this](const CommandCall& call) -> Result<Value> {
    EntryPtr parent = MORVELLA_TRY(target_holding_items(call));
    auto id = MORVELLA_TRY(call.argument<std::string>("id"));
    EntryPtr item = find_item(*parent, id);
    return item ? ref(item, call.webview_label) : Value();
  });
  declare("popup", kMain, [this](const CommandCall& call) { return popup(*shell(), call); });
  declare("set_as_app_menu", kMain,
          [this](const CommandCall& call) { return set_as_app_menu(*shell(), call); });
  declare("set_as_window_menu", kMain,
          [this](const CommandCall& call) { return set_as_window_menu(*shell(), call); });
  // The member itself is passed as the slot, so the shared method below assigns it directly. The
  // help menu command does the same with its own member.
  declare("set_as_windows_menu_for_nsapp", kMain, [this](const CommandCall& call) {
    return set_system_menu(*shell(), call, windows_menu_);
  });
  declare("set_as_help_menu_for_nsapp", kMain,
          [this](const CommandCall& call) { return set_system_menu(*shell(), call, help_menu_); });

  declare("text", kMain, [this](const CommandCall& call) {
    return read(call, [&](MenuEntry& entry) -> Result<Value> {
      if (!has_text(entry.kind)) return does_not_apply(call, entry.kind);
      return Value::string(entry.text);
    });
  });
  declare("set_text", kMain, [this](const CommandCall& call) -> Result<Value> {
    // The argument is read before the entry is looked up, so a malformed one is refused with the
    // model untouched. The other setters keep this order.
    auto text = MORVELLA_TRY(call.argument<std::string>("text"));
    return change(*shell(), call, [&](MenuEntry& entry) -> Status {
      if (!has_text(entry.kind)) return does_not_apply(call, entry.kind);
      entry.text = text;
      return {};
    });
  });
  declare("is_enabled", kMain, [this](const CommandCall& call) {
    return read(call, [&](MenuEntry& entry) -> Result<Value> {
      if (!has_text(entry.kind)) return does_not_apply(call, entry.kind);
      return Value::boolean(entry.enabled);
    });
  });
  declare("set_enabled", kMain, [this](const CommandCall& call) -> Result<Value> {
    auto enabled = MORVELLA_TRY(call.argument<bool>("enabled"));
    return change(*shell(), call, [&](MenuEntry& entry) -> Status {
      if (!has_text(entry.kind)) return does_not_apply(call, entry.kind);
      entry.enabled = enabled;
      return {};
    });
  });
  declare("set_accelerator", kMain, [this](const CommandCall& call) -> Result<Value> {
    auto text = MORVELLA_TRY(call.optional_argument<std::string>("accelerator"));
    std::optional<native::KeyEquivalent> key;
    // Parsing comes before the change, so an invalid shortcut leaves the old one in place. Without
    // a text, `key` stays empty and assigning it clears the shortcut.
    if (text) key = MORVELLA_TRY(parse_accelerator(*text));
    return change(*shell(), call, [&](MenuEntry& entry) -> Status {
      if (!has_key(entry.kind)) return does_not_apply(call, entry.kind);
      entry.key = key;
      return {};
    });
  });
  declare("is_checked", kMain, [this](const CommandCall& call) {
    return read(call, [&](MenuEntry& entry) -> Result<Value> {
      if (entry.kind != MenuKind::Check) return does_not_apply(call, entry.kind);
      return Value::boolean(entry.checked);
    });
  });
  declare("set_checked", kMain, [this](const CommandCall& call) -> Result<Value> {
    auto checked = MORVELLA_TRY(call.argument<bool>("checked"));
    return change(*shell(), call, [&](MenuEntry& entry) -> Status {
      if (entry.kind != MenuKind::Check) return does_not_apply(call, entry.kind);
      entry.checked = checked;
      return {};
    });
  });
  declare("set_icon", kMain, [this](const CommandCall& call) -> Result<Value> {
    auto rid = MORVELLA_TRY(call.optional_argument<std::uint32_t>("icon"));
    return change(*shell(), call, [&](MenuEntry& entry) -> Status {
      if (entry.kind != MenuKind::Icon) return does_not_apply(call, entry.kind);
      if (!rid) {
        entry.icon.reset();
        return {};
      }
      // A failed lookup returns before the assignment, so the entry keeps its former icon.
      entry.icon = MORVELLA_TRY(image(call.webview_label, *rid));
      return {};
    });
  });
}

Result<Value> MenuComponent::make(const CommandCall& call) {
  auto kind = MORVELLA_TRY(call.argument<MenuKind>("kind"));
  auto handler = MORVELLA_TRY(call.optional_argument<std::string>("handler"));
  // Stays null without a handler; activating the entry then sends no message, though a check item
  // still toggles.
  std::shared_ptr<PageChannel> channel;
  if (handler) {
    CallbackId id = MORVELLA_TRY(parse_channel_value(*handler));
    channel = std::make_shared<PageChannel>(id, config_.channel_sink(call.webview_label));
  }
  const Value* options = call.payload.find_last("options");
  std::vector<EntryPtr> made;
  EntryPtr entry = MORVELLA_TRY(make_from_options(kind, options ? *options : Value(),
                                                  context_for(call, "options", channel), made));
  // Registered only after the whole tree has been made, so a fault deep in the options leaves
  // nothing in the index.
  for (const EntryPtr& each : made) remember(each);
  return ref(entry, call.webview_label);
}

Result<Value> MenuComponent::add_items(window::Shell& shell, const CommandCall& call,
                                       std::optional<std::size_t> position) {
  const Value* given = call.payload.find_last("items");
  if (given == nullptr || given->is_null()) {
    return fail(command::missing_argument_text(call.command, "items"));
  }
  // One item or a list of them.
  std::vector<Value> values = given->is_array() ? given->items() : std::vector<Value>{*given};
  std::vector<Install> installs;
  {
    EntryPtr parent = MORVELLA_TRY(target_holding_items(call));
    // New items made here report on the channel of the menu they join.
    EntryContext context = context_for(call, "items", parent->channel);
    std::vector<EntryPtr> made;
    std::vector<EntryPtr> items;
    // All values become entries before any is inserted: if the third of three is invalid, the
    // parent gets none of them.
    for (const Value& value : values) {
      items.push_back(MORVELLA_TRY(item_from_value(value, context, made)));
    }
    // For a parent with three children, append inserts at 3 and prepend at 0.
    MORVELLA_TRY(insert_items(*parent, position.value_or(parent->children.size()), items));
    for (const EntryPtr& each : made) remember(each);
    installs = stale(*parent);
  }
  MORVELLA_TRY(install_all(shell, installs));
  return Value();
}

Result<Value> MenuComponent::set_as_app_menu(window::Shell& shell, const CommandCall& call) {
  EntryPtr previous;
  Install install;
  {
    EntryPtr menu = MORVELLA_TRY(target(call));
    if (menu->kind != MenuKind::Menu) return does_not_apply(call, menu->kind);
    // Kept both as the answer and for the way back if the native install fails.
    previous = app_menu_;
    // True only until a page menu is first tracked; from then on the previous menu is already an
    // entry.
    if (!previous) {
      // The menu installed at start-up becomes an entry the page can hold and install again.
      if (auto startup = shell.menu()) {
        previous = from_window_menu(*startup);
        remember_tree(previous);
      }
    }
    // Converted with the remembered Window and Help submenus, which may have been set before this
    // menu was installed.
    install.menu = to_window_menu(*menu, system_menus());
    app_menu_ = menu;
  }
  auto installed = shell.install_menu(install.menu);
  if (!installed) {
    // The native side refused the new menu, so the model returns to the previous one, which may be
    // the entry just made from the start-up menu. Otherwise later changes would be mirrored for a
    // menu that is not shown.
    app_menu_ = previous;
    return installed.error();
  }
  return previous ? ref(previous, call.webview_label) : Value();
}

Result<Value> MenuComponent::set_as_window_menu(window::Shell& shell, const CommandCall& call) {
  auto label =
      MORVELLA_TRY(call.optional_argument<std::string>("window")).value_or(call.window_label);
  native::Window* window = shell.window(label);
  if (window == nullptr) return fail("window " + label + " not found");
  EntryPtr previous;
  window::Menu menu;
  {
    EntryPtr entry = MORVELLA_TRY(target(call));
    if (entry->kind != MenuKind::Menu) return does_not_apply(call, entry->kind);
    menu = to_window_menu(*entry, {});
    // Indexing creates a null slot for a window that had no menu of its own, so `previous` is null
    // in that case.
    auto& slot = window_menus_[label];
    previous = slot;
    slot = entry;
  }
  auto installed = shell.application().set_window_menu(*window, window::to_native(menu));
  if (!installed) {
    window_menus_[label] = previous;
    // The null slot must go, because `stale` dereferences every stored menu.
    if (!previous) window_menus_.erase(label);
    return installed.error();
  }
  return previous ? ref(previous, call.webview_label) : Value();
}

Result<Value> MenuComponent::set_system_menu(window::Shell& shell, const CommandCall& call,
                                             EntryPtr& slot) {
  std::vector<Install> installs;
  {
    EntryPtr submenu = MORVELLA_TRY(target(call));
    if (submenu->kind != MenuKind::Submenu) return does_not_apply(call, submenu->kind);
    // Assigned before the conversion below, because `system_menus` reads the members and would
    // otherwise pass on the old submenu.
    slot = submenu;
    // A submenu outside the current application menu is only remembered; it counts once a menu is
    // set as the application menu.
    if (app_menu_ && contains(*app_menu_, *submenu)) {
      installs.push_back({std::nullopt, to_window_menu(*app_menu_, system_menus())});
    }
  }
  MORVELLA_TRY(install_all(shell, installs));
  return Value();
}

Result<Value> MenuComponent::popup(window::Shell& shell, const CommandCall& call) {
  auto label =
      MORVELLA_TRY(call.optional_argument<std::string>("window")).value_or(call.window_label);
  auto at = MORVELLA_TRY(call.optional_argument<PopupPosition>("position"));
  native::MenuNode node;
  {
    EntryPtr menu = MORVELLA_TRY(target_holding_items(call));
    // Converted to a native node while the entry is held, so the code after this scope needs
    // neither the entry nor its rid.
    node = window::to_native(to_element(*menu));
  }
  native::Window* window = shell.window(label);
  if (window == nullptr) return fail("window " + label + " not found");
  std::optional<native::PhysicalPosition> position;
  if (at) {
    // At a scale factor of 1.5, a logical x of 100 becomes pixel 150, while a physical 100 stays
    // 100.
    double scale = at->type == "Logical" ? window->scale_factor() : 1.0;
    // A point beyond the desktop's 32-bit range is no place to open a menu: refused.
    auto physical = [&](double value) -> Result<std::int32_t> {
      // The range check applies to the scaled value, but the refusal quotes the coordinate as the
      // page gave it.
      if (auto pixel = checked::to_int32(value * scale)) return *pixel;
      return fail(command::invalid_argument_text(
          call.command, "position",
          "coordinate " + json::format_double(value) + " is out of range for a pixel position"));
    };
    // x is checked first, so when both are out of range the message names x.
    position =
        native::PhysicalPosition{MORVELLA_TRY(physical(at->x)), MORVELLA_TRY(physical(at->y))};
  }
  MORVELLA_TRY(shell.application().popup_menu(*window, node, position));
  return Value();
}

void MenuComponent::activated(window::Shell& shell, const std::string& id) {
  // Messages and installs are gathered first and acted on after the loop, so nothing that sending
  // sets off can change the index while it is being walked.
  std::vector<std::pair<std::shared_ptr<PageChannel>, std::string>> messages;
  std::vector<Install> installs;
  {
    on_main_thread(shell);
    auto known = by_id_.find(id);
    // An id that was never registered is ignored, for example one from a start-up menu no page has
    // replaced.
    if (known == by_id_.end()) return;
    for (const auto& weak : known->second) {
      EntryPtr entry = weak.lock();
      if (!entry || entry->kind == MenuKind::Predefined) continue;
      std::vector<json::Member> message{{"id", Value::string(entry->id)}};
      if (entry->kind == MenuKind::Check) {
        // The toggle comes before the message and the conversion, so both carry the new state: an
        // unchecked item reports "checked" as true.
        entry->checked = !entry->checked;  // a check item toggles itself
        message.emplace_back("checked", Value::boolean(entry->checked));
        // Two check items with one id in the same menu add that menu twice. Only the second form
        // has both toggles, so the installs must keep this order.
        for (Install& install : stale(*entry)) installs.push_back(std::move(install));
      }
      if (entry->channel) {
        messages.emplace_back(entry->channel, json::write_compact(Value::object(message)));
      }
    }
  }
  // A failed send is ignored on purpose: the remaining channels still get their message and the
  // menus are still rebuilt.
  for (const auto& [channel, message] : messages) {
    (void)channel->send(BridgeResponse::json_text(message));
  }
  // Only check items add installs, so other items end here.
  if (installs.empty()) return;
  // The toolkit is still inside the chosen item's activation: the menus that show it are built
  // again once it has returned.
  shell.application().post([lease = shell.lease(), installs = std::move(installs)] {
    (void)lease.post([installs](window::Shell& shell) { (void)install_all(shell, installs); });
  });
}

}  // namespace

command::ComponentPtr make_menu_component(MenuComponentConfig config) {
  return std::make_shared<MenuComponent>(std::move(config));
}

// Fills the configuration from the bridge and the settings. It keeps a pointer to the bridge's
// handle tables and a callback that refers to the bridge, so the bridge must outlive the
// component.
command::ComponentPtr make_menu_component(BridgeHost& bridge, const settings::AppContext& context) {
  const auto& settings = context.settings;
  MenuComponentConfig config;
  config.tables = &bridge.handles();
  config.channel_sink = [&bridge](const std::string& label) { return bridge.channel_sink(label); };
  config.product_name = settings.product_name;
  config.about = window::about_metadata(context.package.name, to_string(context.package.version),
                                        settings.packaging.copyright, settings.packaging.publisher);
  return make_menu_component(std::move(config));
}

}  // namespace morvella::bridge::catalogue
