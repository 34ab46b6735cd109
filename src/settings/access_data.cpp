// The permission catalogue and its resolution. Every entry follows one rule (an allow and a deny
// entry per command, no scope), so the catalogue is generated from the command lists below.

#include "settings/access_data.hpp"

#include <functional>
#include <set>

namespace morvella::settings {

// Built on the first call and shared afterwards; the views point at string literals, so they stay
// valid for the whole run. An unqualified default member has to be the permission_identifier form
// of a command in the same component, as "allow-emit-to" is of "emit_to", or resolving that
// default group fails. A command left out of the default list, such as "set_app_theme", still gets
// its permission entries. The "core" row has no commands and only gathers the default groups of
// its subcomponents by qualified name.
const std::vector<ComponentCommands>& component_commands() {
  static const std::vector<ComponentCommands> kComponents = {
      {"core",
       {},
       {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
        "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
        "core:tray:default"}},
      {"core:app",
       {"app_hide", "app_show", "bundle_type", "default_window_icon",
        "fetch_data_store_identifiers", "identifier", "name", "register_listener",
        "remove_data_store", "remove_listener", "set_app_theme", "set_dock_visibility",
        "supports_multiple_windows", "host_version", "version"},
       {"allow-version", "allow-name", "allow-host-version", "allow-identifier",
        "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
        "allow-supports-multiple-windows"}},
      {"core:event",
       {"emit", "emit_to", "listen", "unlisten"},
       {"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}},
      {"core:image",
       {"from_bytes", "from_path", "new", "rgba", "size"},
       {"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba", "allow-size"}},
      {"core:menu",
       {"append",
        "create_default",
        "get",
        "insert",
        "is_checked",
        "is_enabled",
        "items",
        "new",
        "popup",
        "prepend",
        "remove",
        "remove_at",
        "set_accelerator",
        "set_as_app_menu",
        "set_as_help_menu_for_nsapp",
        "set_as_window_menu",
        "set_as_windows_menu_for_nsapp",
        "set_checked",
        "set_enabled",
        "set_icon",
        "set_text",
        "text"},
       {"allow-new",
        "allow-append",
        "allow-prepend",
        "allow-insert",
        "allow-remove",
        "allow-remove-at",
        "allow-items",
        "allow-get",
        "allow-popup",
        "allow-create-default",
        "allow-set-as-app-menu",
        "allow-set-as-window-menu",
        "allow-text",
        "allow-set-text",
        "allow-is-enabled",
        "allow-set-enabled",
        "allow-set-accelerator",
        "allow-set-as-windows-menu-for-nsapp",
        "allow-set-as-help-menu-for-nsapp",
        "allow-is-checked",
        "allow-set-checked",
        "allow-set-icon"}},
      {"core:path",
       {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
        "resolve_directory"},
       {"allow-resolve-directory", "allow-resolve", "allow-normalize", "allow-join",
        "allow-dirname", "allow-extname", "allow-basename", "allow-is-absolute"}},
      {"core:resources", {"close"}, {"allow-close"}},
      {"core:tray",
       {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
        "set_title", "set_tooltip", "set_visible"},
       {"allow-new", "allow-get-by-id", "allow-remove-by-id", "allow-set-icon", "allow-set-menu",
        "allow-set-tooltip", "allow-set-title", "allow-set-visible", "allow-set-temp-dir-path",
        "allow-set-icon-as-template", "allow-set-icon-with-as-template",
        "allow-set-show-menu-on-left-click"}},
      {"core:webview",
       {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
        "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
        "set_webview_background_color", "set_webview_focus", "set_webview_position",
        "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
        "webview_show", "webview_size"},
       {"allow-get-all-webviews", "allow-webview-position", "allow-webview-size",
        "allow-internal-toggle-devtools"}},
      {"core:window",
       {"activity_name",
        "available_monitors",
        "center",
        "close",
        "create",
        "current_monitor",
        "cursor_position",
        "destroy",
        "get_all_windows",
        "hide",
        "inner_position",
        "inner_size",
        "internal_toggle_maximize",
        "is_always_on_top",
        "is_closable",
        "is_decorated",
        "is_enabled",
        "is_focused",
        "is_fullscreen",
        "is_maximizable",
        "is_maximized",
        "is_minimizable",
        "is_minimized",
        "is_resizable",
        "is_visible",
        "maximize",
        "minimize",
        "monitor_from_point",
        "outer_position",
        "outer_size",
        "primary_monitor",
        "request_user_attention",
        "scale_factor",
        "scene_identifier",
        "set_always_on_bottom",
        "set_always_on_top",
        "set_background_color",
        "set_badge_count",
        "set_badge_label",
        "set_closable",
        "set_content_protected",
        "set_cursor_grab",
        "set_cursor_icon",
        "set_cursor_position",
        "set_cursor_visible",
        "set_decorations",
        "set_effects",
        "set_enabled",
        "set_focus",
        "set_focusable",
        "set_fullscreen",
        "set_icon",
        "set_ignore_cursor_events",
        "set_max_size",
        "set_maximizable",
        "set_min_size",
        "set_minimizable",
        "set_overlay_icon",
        "set_position",
        "set_progress_bar",
        "set_resizable",
        "set_shadow",
        "set_simple_fullscreen",
        "set_size",
        "set_size_constraints",
        "set_skip_taskbar",
        "set_theme",
        "set_title",
        "set_title_bar_style",
        "set_visible_on_all_workspaces",
        "show",
        "start_dragging",
        "start_resize_dragging",
        "theme",
        "title",
        "toggle_maximize",
        "unmaximize",
        "unminimize"},
       {"allow-get-all-windows",    "allow-scale-factor",
        "allow-inner-position",     "allow-outer-position",
        "allow-inner-size",         "allow-outer-size",
        "allow-is-fullscreen",      "allow-is-minimized",
        "allow-is-maximized",       "allow-is-focused",
        "allow-is-decorated",       "allow-is-resizable",
        "allow-is-maximizable",     "allow-is-minimizable",
        "allow-is-closable",        "allow-is-visible",
        "allow-is-enabled",         "allow-title",
        "allow-current-monitor",    "allow-primary-monitor",
        "allow-monitor-from-point", "allow-available-monitors",
        "allow-cursor-position",    "allow-theme",
        "allow-is-always-on-top",   "allow-activity-name",
        "allow-scene-identifier",   "allow-internal-toggle-maximize"}},
      {"updater",
       {"check", "download", "download_and_install", "install"},
       {"allow-check", "allow-download", "allow-install", "allow-download-and-install"}},
      {"window-state",
       {"filename", "restore_state", "save_window_state"},
       {"allow-filename", "allow-restore-state", "allow-save-window-state"}},
  };
  return kComponents;
}

// "allow" and "remove_at" give "allow-remove-at". The default lists spell their members the same
// way, and the two must agree because permissions are looked up by exact string.
std::string permission_identifier(std::string_view kind, std::string_view command) {
  std::string id(kind);
  id += '-';
  for (char c : command) id += c == '_' ? '-' : c;
  return id;
}

std::string full_command_name(std::string_view prefix, std::string_view command) {
  constexpr std::string_view kCore = "core:";
  // substr shortens its count to fit, so a prefix such as "core" compares without error and stays
  // whole. "updater" with "check" gives "plugin:updater|check".
  if (prefix.substr(0, kCore.size()) == kCore) prefix.remove_prefix(kCore.size());
  return "plugin:" + std::string(prefix) + "|" + std::string(command);
}

// Each command yields two entries: "version" becomes "allow-version", which lists it as allowed,
// and "deny-version", which lists it as denied. The entries keep the bare command name; the
// component is added only when a permission is resolved.
PermissionCatalogue build_permission_catalogue() {
  PermissionCatalogue catalogue;
  for (const ComponentCommands& component : component_commands()) {
    PermissionManifest manifest;
    for (std::string_view command : component.commands) {
      PermissionEntry allow;
      allow.identifier = permission_identifier("allow", command);
      allow.commands_allowed.emplace_back(command);
      PermissionEntry deny;
      deny.identifier = permission_identifier("deny", command);
      deny.commands_denied.emplace_back(command);
      // The key is copied from the entry before the entry is moved, since a pair builds its first
      // member before its second.
      manifest.permissions.emplace(allow.identifier, std::move(allow));
      manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
    PermissionGroup group;
    group.identifier = "default";
    group.members.assign(component.default_members.begin(), component.default_members.end());
    // Set for every component, so the name "default" resolves under each catalogue key. The groups
    // map stays empty, which makes this the only group a generated manifest has.
    manifest.default_group = std::move(group);
    catalogue.emplace(std::string(component.prefix), std::move(manifest));
  }
  return catalogue;
}

AccessCapability shipped_capability() {
  AccessCapability capability;
  capability.windows = {"main"};
  // One default context, which stands for local pages. Rows are written per context, so an empty
  // list here would grant nothing.
  capability.contexts = {CallContext{}};
  capability.permissions = {"core:default", "updater:default"};
  return capability;
}

namespace {

// Splits "core:app:default" into the manifest key "core:app" and the name "default".
bool split_identifier(std::string_view qualified, std::string_view& prefix,
                      std::string_view& name) {
  // The last colon separates the name, because a prefix may hold a colon itself: "updater:default"
  // splits at its only one, while the first colon of "core:app:default" would wrongly give "core".
  // Both results are views into the input and live no longer than it does.
  std::size_t colon = qualified.rfind(':');
  if (colon == std::string_view::npos) return false;
  prefix = qualified.substr(0, colon);
  name = qualified.substr(colon + 1);
  return true;
}

// Follows the permissions of a capability down to single commands and writes their rows. It keeps
// references to the catalogue and the output, so both must outlive it. The catalogue may belong to
// the very AccessData being filled, because only the granted and denied tables are written.
class Resolver {
 public:
  Resolver(const PermissionCatalogue& catalogue, AccessData& out)
      : catalogue_(catalogue), out_(out) {}

  // Stops at the first permission that fails. Rows added before that stay in the output, so the
  // caller has to drop it on failure, as resolve_access does.
  Status grant(const AccessCapability& capability) {
    for (const std::string& id : capability.permissions) {
      MORVELLA_TRY(resolve(capability, id, 0));
    }
    return {};
  }

 private:
  // Recurses through groups until it reaches a permission entry. For example "core:default" (depth
  // 0) leads to its member "core:app:default" (depth 1), whose member "allow-version" becomes
  // "core:app:allow-version" (depth 2); that entry allows "version", which goes into the granted
  // table as "plugin:app|version".
  Status resolve(const AccessCapability& capability, std::string_view qualified, int depth) {
    // Groups that contain each other would recurse without end; this turns such a cycle into an
    // error. Depths 0 to 16 are accepted.
    if (depth > 16) return fail("permission groups nest too deeply at " + std::string(qualified));
    std::string_view prefix;
    std::string_view name;
    if (!split_identifier(qualified, prefix, name)) {
      return fail("permission " + std::string(qualified) + " has no component prefix");
    }
    auto manifest = catalogue_.find(std::string(prefix));
    if (manifest == catalogue_.end()) {
      return fail("unknown permission component " + std::string(prefix));
    }
    const PermissionManifest& m = manifest->second;
    const PermissionGroup* group = nullptr;
    if (name == "default" && m.default_group) group = &*m.default_group;
    // Looked up second, so a group named "default" in this map replaces the manifest's default
    // group. Any group also hides a permission of the same name, since groups are followed first.
    if (auto it = m.groups.find(std::string(name)); it != m.groups.end()) group = &it->second;
    if (group != nullptr) {
      for (const std::string& member : group->members) {
        // A member without a colon belongs to the current manifest and gets its prefix; a
        // qualified one is used as it stands. The string is held in a local because the recursive
        // call only receives a view of it.
        std::string target =
            member.find(':') == std::string::npos ? std::string(prefix) + ":" + member : member;
        MORVELLA_TRY(resolve(capability, target, depth + 1));
      }
      return {};
    }
    auto entry = m.permissions.find(std::string(name));
    if (entry == m.permissions.end()) return fail("unknown permission " + std::string(qualified));
    for (const std::string& command : entry->second.commands_allowed) {
      add_rows(out_.granted, capability, full_command_name(prefix, command));
    }
    // Denials go into a table of their own and don't remove granted rows, so a command can appear
    // in both.
    for (const std::string& command : entry->second.commands_denied) {
      add_rows(out_.denied, capability, full_command_name(prefix, command));
    }
    return {};
  }

  static void add_rows(CommandTable& table, const AccessCapability& capability,
                       const std::string& command) {
    // Creates the command's entry even when the capability has no contexts, which leaves it with
    // an empty row list.
    std::vector<GrantedCommand>& rows = table[command];
    for (const CallContext& context : capability.contexts) {
      GrantedCommand row{command, context, capability.windows, capability.webviews, std::nullopt};
      // Compares whole rows, so a permission reached twice, directly and through a group, adds one
      // row per context, while a grant to different windows adds another row beside the first.
      bool known = false;
      for (const GrantedCommand& existing : rows) known = known || existing == row;
      if (!known) rows.push_back(std::move(row));
    }
  }

  const PermissionCatalogue& catalogue_;
  AccessData& out_;
};

}  // namespace

Result<AccessData> resolve_access(const std::vector<AccessCapability>& capabilities,
                                  PermissionCatalogue catalogue) {
  AccessData data;
  data.manifests = std::move(catalogue);
  // The catalogue must already be in its final place, as the resolver keeps a reference to it; the
  // moved-from parameter can't be used for lookups any more.
  Resolver resolver(data.manifests, data);
  for (const AccessCapability& capability : capabilities) MORVELLA_TRY(resolver.grant(capability));
  return data;
}

}  // namespace morvella::settings
