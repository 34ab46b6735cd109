/*
 * Checks the permission catalogue and the access data that resolve_access() derives from it. The
 * tests build a catalogue, pass it to the resolver together with a list of capabilities, and
 * compare the outcome with tables written out by hand here. The catalogue tests look at manifests
 * and default groups before any resolving, while the granted-table tests look at the resulting
 * rows, first for the shipped capability alone and then with others added or substituted. Each
 * test builds its own catalogue, so no result depends on the order in which the tests run.
 */
#include "settings/access_data.hpp"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace morvella::settings {
namespace {

// Only leading spaces are stripped, so a space before a comma would stay in the name. An empty
// list gives an empty vector, but an item made of spaces alone becomes an empty string, because
// find_first_not_of returns npos and erase then clears the whole item. The tables break long lists
// into adjacent literals, and each piece must end in a comma to keep two names from running
// together.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::stringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    item.erase(0, item.find_first_not_of(' '));
    out.push_back(item);
  }
  return out;
}

// The granted commands by component prefix, as published.
const std::map<std::string, std::string> kGranted = {
    {"plugin:app|",
     "bundle_type, identifier, name, register_listener, remove_listener, "
     "supports_multiple_windows, host_version, version"},
    {"plugin:event|", "emit, emit_to, listen, unlisten"},
    {"plugin:image|", "from_bytes, from_path, new, rgba, size"},
    {"plugin:menu|",
     "append, create_default, get, insert, is_checked, is_enabled, items, new, popup, prepend, "
     "remove, remove_at, set_accelerator, set_as_app_menu, set_as_help_menu_for_nsapp, "
     "set_as_window_menu, set_as_windows_menu_for_nsapp, set_checked, set_enabled, set_icon, "
     "set_text, text"},
    {"plugin:path|",
     "basename, dirname, extname, is_absolute, join, normalize, resolve, resolve_directory"},
    {"plugin:resources|", "close"},
    {"plugin:tray|",
     "get_by_id, new, remove_by_id, set_icon, set_icon_as_template, set_icon_with_as_template, "
     "set_menu, set_show_menu_on_left_click, set_temp_dir_path, set_title, set_tooltip, "
     "set_visible"},
    {"plugin:updater|", "check, download, download_and_install, install"},
    {"plugin:webview|",
     "get_all_webviews, internal_toggle_devtools, webview_position, webview_size"},
    {"plugin:window|",
     "activity_name, available_monitors, current_monitor, cursor_position, get_all_windows, "
     "inner_position, inner_size, internal_toggle_maximize, is_always_on_top, is_closable, "
     "is_decorated, is_enabled, is_focused, is_fullscreen, is_maximizable, is_maximized, "
     "is_minimizable, is_minimized, is_resizable, is_visible, monitor_from_point, "
     "outer_position, outer_size, primary_monitor, scale_factor, scene_identifier, theme, "
     "title"},
};

// Entries per manifest, with allow and deny entries counted separately. "core" has none of its own
// because its default group only refers to the groups of other manifests. A new entry must be
// counted here and in the total of 340 below.
const std::map<std::string, std::size_t> kEntryCounts = {
    {"core", 0},          {"core:app", 30},     {"core:event", 8},     {"core:image", 10},
    {"core:menu", 44},    {"core:path", 16},    {"core:resources", 2}, {"core:tray", 24},
    {"core:webview", 36}, {"core:window", 156}, {"updater", 8},        {"window-state", 6},
};

// EXPECT_TRUE is used because the ASSERT macros return without a value and so cannot stand in a
// function that returns AccessData. The error text is read only when the check fails.
AccessData shipped_access() {
  auto access = resolve_access({shipped_capability()}, build_permission_catalogue());
  EXPECT_TRUE(access) << access.error().message;
  return std::move(*access);
}

TEST(PermissionCatalogue, TwelveManifestsWith340Entries) {
  PermissionCatalogue catalogue = build_permission_catalogue();
  // Together with the lookup of every prefix in the twelve-key count table, this size check proves
  // that the two sets of prefixes are identical, with none missing and none extra.
  ASSERT_EQ(catalogue.size(), 12u);
  std::size_t total = 0;
  for (const auto& [prefix, manifest] : catalogue) {
    // Must be fatal, since at() on the next line throws for a prefix that is not in the table.
    ASSERT_TRUE(kEntryCounts.count(prefix)) << prefix;
    EXPECT_EQ(manifest.permissions.size(), kEntryCounts.at(prefix)) << prefix;
    total += manifest.permissions.size();
    // Stops the test before the group is dereferenced below.
    ASSERT_TRUE(manifest.default_group);
    EXPECT_EQ(manifest.default_group->identifier, "default");
    EXPECT_EQ(manifest.default_group->description, "");
    EXPECT_TRUE(manifest.groups.empty());
    EXPECT_FALSE(manifest.global_scope_schema);
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_EQ(id, entry.identifier);
      // rfind with start position 0 can match only at the very beginning, which makes it a prefix
      // test.
      bool allow = id.rfind("allow-", 0) == 0;
      EXPECT_TRUE(allow || id.rfind("deny-", 0) == 0) << id;
      // Each entry carries exactly one command, on the side its prefix names: "allow-version" has
      // one allowed and none denied, a "deny-" entry the reverse.
      EXPECT_EQ(entry.commands_allowed.size(), allow ? 1u : 0u) << id;
      EXPECT_EQ(entry.commands_denied.size(), allow ? 0u : 1u) << id;
      EXPECT_FALSE(entry.description || entry.version || entry.scope_allowed ||
                   entry.scope_denied || entry.platforms)
          << id;
    }
  }
  // The sum of the count table: 30 + 8 + 10 + 44 + 16 + 2 + 24 + 36 + 156 + 8 + 6.
  EXPECT_EQ(total, 340u);

  // Underscores become hyphens in identifiers, never in command names.
  const auto& window = catalogue.at("core:window").permissions;
  EXPECT_EQ(window.at("allow-set-visible-on-all-workspaces").commands_allowed,
            std::vector<std::string>{"set_visible_on_all_workspaces"});
  EXPECT_EQ(window.at("deny-close").commands_denied, std::vector<std::string>{"close"});
}

// Members are compared as vectors, so their order counts as well as their names. The lists
// therefore must not be sorted to match the alphabetical table of granted commands.
TEST(PermissionCatalogue, DefaultGroupsInStoredOrder) {
  PermissionCatalogue catalogue = build_permission_catalogue();
  EXPECT_EQ(catalogue.at("core").default_group->members,
            split("core:path:default, core:event:default, core:window:default, "
                  "core:webview:default, core:app:default, core:image:default, "
                  "core:resources:default, core:menu:default, core:tray:default"));
  EXPECT_EQ(catalogue.at("core:app").default_group->members,
            split("allow-version, allow-name, allow-host-version, allow-identifier, "
                  "allow-bundle-type, allow-register-listener, allow-remove-listener, "
                  "allow-supports-multiple-windows"));
  EXPECT_EQ(catalogue.at("core:webview").default_group->members,
            split("allow-get-all-webviews, allow-webview-position, allow-webview-size, "
                  "allow-internal-toggle-devtools"));
  EXPECT_EQ(catalogue.at("updater").default_group->members,
            split("allow-check, allow-download, allow-install, allow-download-and-install"));
  EXPECT_EQ(catalogue.at("window-state").default_group->members,
            split("allow-filename, allow-restore-state, allow-save-window-state"));
  // For this long group only the size and the last member are pinned. The names themselves are
  // covered by the 28 "plugin:window|" commands in the granted table.
  EXPECT_EQ(catalogue.at("core:window").default_group->members.size(), 28u);
  EXPECT_EQ(catalogue.at("core:window").default_group->members.back(),
            "allow-internal-toggle-maximize");
  // Every member of every default group names an entry of its manifest (or a group).
  for (const auto& [prefix, manifest] : catalogue) {
    for (const std::string& member : manifest.default_group->members) {
      // The members of "core" are groups of other manifests, such as "core:path:default", and
      // would not be found among its own entries.
      if (prefix == "core") continue;
      EXPECT_TRUE(manifest.permissions.count(member)) << prefix << " " << member;
    }
  }
}

// Flattens the table into full names such as "plugin:event|emit" and compares them as a set with
// the resolved commands, so both a missing and an unexpected grant fail.
TEST(GrantedTable, NinetySixLocalRowsForMain) {
  AccessData access = shipped_access();
  std::set<std::string> expected;
  for (const auto& [prefix, names] : kGranted) {
    for (const std::string& name : split(names)) expected.insert(prefix + name);
  }
  // Checks the table itself, since a name listed twice would vanish silently in the set. The
  // groups add up to 8 + 4 + 5 + 22 + 8 + 1 + 12 + 4 + 4 + 28 = 96.
  ASSERT_EQ(expected.size(), 96u);
  std::set<std::string> granted;
  for (const auto& [name, rows] : access.granted) {
    granted.insert(name);
    // Fatal because rows[0] is read next. One row per command also shows that no command was
    // granted twice.
    ASSERT_EQ(rows.size(), 1u) << name;
    const GrantedCommand& row = rows[0];
    EXPECT_EQ(row.command, name);
    EXPECT_TRUE(row.context.local) << name;
    EXPECT_EQ(row.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(row.webviews.empty());
    EXPECT_FALSE(row.scope_id);
  }
  EXPECT_EQ(granted, expected);
  EXPECT_TRUE(access.denied.empty());
  EXPECT_TRUE(access.command_scopes.empty());
  EXPECT_TRUE(access.global_scopes.empty());
  EXPECT_EQ(access.manifests.size(), 12u);
}

// A manifest in the catalogue grants nothing by itself. The window-state commands even belong to
// their manifest's default group, yet they get no row until a capability names that group.
TEST(GrantedTable, CatalogueCommandsOutsideTheDefaultsHaveNoRow) {
  AccessData access = shipped_access();
  for (const char* name :
       {"plugin:window|close", "plugin:webview|set_webview_zoom", "plugin:webview|print",
        "plugin:window-state|filename", "plugin:window-state|restore_state",
        "plugin:window-state|save_window_state", "plugin:app|app_hide"}) {
    EXPECT_EQ(access.granted.count(name), 0u) << name;
  }
}

// Covers three cases in turn: a second capability that adds remote access, a capability that only
// denies, and permission names that cannot be resolved.
TEST(GrantedTable, VariantsResolveOtherCapabilities) {
  AccessCapability extra;
  extra.windows = {"main"};
  extra.contexts = {CallContext{false, "http://127.0.0.1:*"}};
  extra.permissions = {"window-state:default", "core:window:allow-close", "core:app:default"};
  auto access = resolve_access({shipped_capability(), extra}, build_permission_catalogue());
  ASSERT_TRUE(access) << access.error().message;
  // 96 shipped commands, plus three from window-state and one for close. The eight commands of
  // "core:app:default" are already present, so they gain a second row rather than a new name.
  EXPECT_EQ(access->granted.size(), 100u);
  EXPECT_EQ(access->granted.at("plugin:window-state|filename").size(), 1u);
  const auto& version = access->granted.at("plugin:app|version");
  ASSERT_EQ(version.size(), 2u);  // one local row, one remote row
  // The remote row comes second, as its capability was passed after the shipped one.
  EXPECT_FALSE(version[1].context.local);

  AccessCapability deny = extra;
  // Only the permissions are replaced. The shipped capability is left out of the next call, which
  // is why the granted table is expected to be empty.
  deny.permissions = {"core:window:deny-close"};
  // Assigning a new result replaces the tables that `version` refers into, so that reference must
  // not be used from here on.
  access = resolve_access({deny}, build_permission_catalogue());
  ASSERT_TRUE(access);
  EXPECT_TRUE(access->granted.empty());
  EXPECT_EQ(access->denied.count("plugin:window|close"), 1u);

  // An unknown entry in a known manifest, an unknown manifest, and a name with no manifest prefix.
  // Each must fail the whole call instead of being skipped.
  for (const char* bad : {"core:window:allow-fly", "nothing:default", "default"}) {
    AccessCapability c = extra;
    c.permissions = {bad};
    EXPECT_FALSE(resolve_access({c}, build_permission_catalogue())) << bad;
  }
}

}  // namespace
}  // namespace morvella::settings
