#pragma once
// The run-time access table: which page may call which command from which window and web view.
// Built once from the compiled-in access data, read-only afterwards; one lookup per call.
//
//   AccessTable table(context.access);
//   auto grant = table.resolve("plugin:app|version", "main", "main", classify(origin, rules));
//   if (!grant) refuse("Command plugin:app|version not allowed by ACL");
//
// Test variants of the program grant their own test commands by adding rows to the access data
// of their context before the table is built (see `add_local_grant`).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/call_origin.hpp"
#include "settings/access_data.hpp"
#include "support/glob.hpp"
#include "support/url/url_pattern.hpp"

namespace morvella::bridge {

// The command that is reachable without a grant: it only hands out queued channel data.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__HOST_CHANNEL__|fetch";
inline constexpr std::string_view kComponentPrefix = "plugin:";

// The rows that allowed a call, in table order.
using Grant = std::vector<settings::GrantedCommand>;

class AccessTable {
 public:
  explicit AccessTable(const settings::AccessData& data);

  // Denied rows whose context matches win; otherwise the allowed rows whose context matches and
  // whose web-view patterns (tried first) or window patterns match the labels. None: no grant.
  std::optional<Grant> resolve(std::string_view command, std::string_view window_label,
                               std::string_view webview_label, const CallOrigin& origin) const;

  // Whether the access data declares rules for prefix-less (application) commands.
  bool has_application_rules() const { return has_application_rules_; }
  std::size_t allowed_names() const { return allowed_.size(); }

 private:
  struct Row {
    settings::GrantedCommand data;
    std::vector<std::optional<GlobPattern>> windows;  // none: a pattern that does not compile
    std::vector<std::optional<GlobPattern>> webviews;
    std::shared_ptr<const url::UrlPattern> remote;  // for remote contexts; null: never matches
  };
  using Rows = std::map<std::string, std::vector<Row>, std::less<>>;

  static Rows compile(const settings::CommandTable& table);
  static bool context_matches(const Row& row, const CallOrigin& origin);
  static bool labels_match(const Row& row, std::string_view window, std::string_view webview);

  // Never changed after construction, so lookups from any thread need no lock.
  Rows allowed_;
  Rows denied_;
  bool has_application_rules_ = false;
};

// Refusal text of a call that the table does not grant.
std::string not_allowed_message(std::string_view command);

// Adds a row granting `command` to local pages of windows matching `window_pattern` (test
// variants use it for their own test components).
void add_local_grant(settings::AccessData& data, std::string command,
                     std::string window_pattern = "main");

}  // namespace morvella::bridge
