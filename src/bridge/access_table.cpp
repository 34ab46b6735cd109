/*
 * Compiles the granted and denied command rows once, then answers calls from the result. The
 * constructor runs both tables through compile, which keys the rows by command name; resolve looks
 * a name up among the denied rows first and then among the allowed ones. A row counts only if its
 * context fits the caller's origin, and an allowed row must also match a web-view or window label.
 */
#include "bridge/access_table.hpp"

namespace morvella::bridge {
namespace {

std::vector<std::optional<GlobPattern>> compile_globs(const std::vector<std::string>& patterns) {
  std::vector<std::optional<GlobPattern>> compiled;
  compiled.reserve(patterns.size());
  for (const auto& pattern : patterns) {
    auto glob = GlobPattern::compile(pattern);
    // A pattern that fails to compile keeps an empty slot, which any_matches skips, so a broken
    // pattern can only narrow its row.
    compiled.push_back(glob ? std::optional<GlobPattern>(std::move(*glob)) : std::nullopt);
  }
  return compiled;
}

bool any_matches(const std::vector<std::optional<GlobPattern>>& patterns, std::string_view label) {
  for (const auto& pattern : patterns) {
    if (pattern && pattern->matches(label)) return true;
  }
  return false;
}

}  // namespace

AccessTable::AccessTable(const settings::AccessData& data)
    : allowed_(compile(data.granted)), denied_(compile(data.denied)) {
  for (const auto* rows : {&allowed_, &denied_}) {
    for (const auto& [name, list] : *rows) {
      if (!name.starts_with(kComponentPrefix)) has_application_rules_ = true;
    }
  }
}

AccessTable::Rows AccessTable::compile(const settings::CommandTable& table) {
  Rows rows;
  for (const auto& [name, list] : table) {
    // The entry is created even for an empty list; such a name counts in allowed_names() but
    // resolves to no grant.
    auto& compiled = rows[name];
    for (const auto& granted : list) {
      Row row{granted, compile_globs(granted.windows), compile_globs(granted.webviews), nullptr};
      if (!granted.context.local) {
        // A pattern that does not compile can never match.
        if (auto pattern = url::UrlPattern::compile(granted.context.remote_url_pattern)) {
          row.remote = std::make_shared<const url::UrlPattern>(std::move(*pattern));
        }
      }
      compiled.push_back(std::move(row));
    }
  }
  return rows;
}

bool AccessTable::context_matches(const Row& row, const CallOrigin& origin) {
  if (row.data.context.local) return origin.local;
  // A remote row does not serve a local page, even if its pattern would match that page's URL.
  if (origin.local) return false;
  return row.remote && row.remote->test(origin.url);
}

// A row with both lists empty matches no label at all, because any_matches returns false for an
// empty list.
bool AccessTable::labels_match(const Row& row, std::string_view window, std::string_view webview) {
  return any_matches(row.webviews, webview) || any_matches(row.windows, window);
}

std::optional<Grant> AccessTable::resolve(std::string_view command, std::string_view window_label,
                                          std::string_view webview_label,
                                          const CallOrigin& origin) const {
  if (auto denied = denied_.find(command); denied != denied_.end()) {
    // Labels play no part in a denial: one row with a fitting context blocks the command for that
    // origin in every window.
    for (const auto& row : denied->second) {
      if (context_matches(row, origin)) return std::nullopt;
    }
  }
  auto allowed = allowed_.find(command);
  if (allowed == allowed_.end()) return std::nullopt;
  Grant grant;
  for (const auto& row : allowed->second) {
    if (context_matches(row, origin) && labels_match(row, window_label, webview_label)) {
      grant.push_back(row.data);
    }
  }
  if (grant.empty()) return std::nullopt;
  return grant;
}

std::string not_allowed_message(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

void add_local_grant(settings::AccessData& data, std::string command, std::string window_pattern) {
  settings::GrantedCommand row;
  // Copied, not moved, because the name is needed again as the map key below.
  row.command = command;
  row.context.local = true;
  row.windows.push_back(std::move(window_pattern));
  data.granted[std::move(command)].push_back(std::move(row));
}

}  // namespace morvella::bridge
