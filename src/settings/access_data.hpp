#pragma once
// Access-control data: the permission catalogue of every component and the granted-command table
// resolved from the capability. The command authorization builds its run-time table from these.
//
//   PermissionCatalogue catalogue = build_permission_catalogue();   // 12 manifests
//   auto access = resolve_access({shipped_capability()}, std::move(catalogue));
//   access->granted.at("plugin:app|version")[0].windows;             // {"main"}

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json.hpp"
#include "support/result.hpp"

namespace morvella::settings {

struct PermissionEntry {
  std::string identifier;  // "allow-version", "deny-version"
  std::optional<std::string> description;
  std::optional<std::uint64_t> version;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<json::Value>> scope_allowed;
  std::optional<std::vector<json::Value>> scope_denied;
  std::optional<std::vector<std::string>> platforms;  // none: every platform
  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionGroup {
  std::string identifier;  // "default"
  std::string description;
  // Identifiers of this manifest ("allow-version") or qualified groups ("core:app:default").
  std::vector<std::string> members;
  bool operator==(const PermissionGroup&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionGroup> groups;
  std::optional<json::Value> global_scope_schema;
};

// Keyed by the component's permission prefix: "core", "core:app", ..., "updater", "window-state".
using PermissionCatalogue = std::map<std::string, PermissionManifest>;

// Which page origin may call: the application's own pages, or remote pages matching a pattern.
struct CallContext {
  bool local = true;
  std::string remote_url_pattern;  // when not local
  bool operator==(const CallContext&) const = default;
};

struct GrantedCommand {
  std::string command;  // "plugin:app|version"
  CallContext context;
  std::vector<std::string> windows;   // glob patterns over window labels
  std::vector<std::string> webviews;  // glob patterns over web-view labels
  std::optional<std::uint64_t> scope_id;
  bool operator==(const GrantedCommand&) const = default;
};

// Full command name → its rows.
using CommandTable = std::map<std::string, std::vector<GrantedCommand>>;

struct ResolvedScope {
  std::vector<json::Value> allowed;
  std::vector<json::Value> denied;
};

// A build-time grant of permissions to windows / web views in some contexts.
struct AccessCapability {
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<CallContext> contexts;     // where the grant applies
  std::vector<std::string> permissions;  // qualified identifiers: "core:default", "updater:default"
};

struct AccessData {
  PermissionCatalogue manifests;
  CommandTable granted;
  CommandTable denied;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope> global_scopes;
};

// One component's commands and its default group, as the catalogue is generated from them.
struct ComponentCommands {
  std::string_view prefix;                        // "core:app"
  std::vector<std::string_view> commands;         // "app_hide", ...
  std::vector<std::string_view> default_members;  // "allow-version", ... or "core:app:default"
};
const std::vector<ComponentCommands>& component_commands();

// "allow-" / "deny-" + the command with underscores written as hyphens.
std::string permission_identifier(std::string_view kind, std::string_view command);
// "plugin:" + component ("core:app" → "app") + "|" + command.
std::string full_command_name(std::string_view prefix, std::string_view command);

PermissionCatalogue build_permission_catalogue();

// The shipped grant: window "main", no web view, local pages, the default groups of "core" and
// "updater" (not "window-state").
AccessCapability shipped_capability();

// Resolves the capabilities against the catalogue (groups recursively, each command once per
// distinct row) and returns the complete access data. Unknown identifiers fail.
Result<AccessData> resolve_access(const std::vector<AccessCapability>& capabilities,
                                  PermissionCatalogue catalogue);

}  // namespace morvella::settings
