#pragma once
// The dispatch of one parsed call, the same for both transports, in its fixed order: classify
// the origin, compare the invoke key (a mismatch writes one line to standard error and sends no
// answer), make the resolver, look the command up in the access table, refuse or route.
//
//   Dispatcher dispatcher(key, table, CallOriginRules::for_application(std::nullopt),
//                         [&](const std::string& name) { return store.find(name); });
//   dispatcher.dispatch(std::move(request), {"main", "main"}, send_answer);

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/access_table.hpp"
#include "bridge/bridge_types.hpp"
#include "bridge/call_origin.hpp"
#include "command/component.hpp"

namespace morvella::bridge {

// The window and web view a call was made from (their labels).
struct CallSite {
  std::string window_label;
  std::string webview_label;
};

using ComponentLookup = std::function<command::ComponentPtr(const std::string& name)>;

// A command name split into its parts. `component` is set only for "plugin:" names: the text up
// to the first "|"; `command` is the piece after it, up to a second "|" (empty without one).
struct CommandName {
  bool is_component = false;
  std::string_view component;
  std::string_view command;
};
CommandName split_command_name(std::string_view name);

// The standard-error line of a key mismatch: names __HOST_INVOKE_KEY__ and the value received,
// control characters (and backslashes) escaped; never the expected key.
std::string key_mismatch_line(std::string_view received);

class Dispatcher {
 public:
  Dispatcher(std::string invoke_key, std::shared_ptr<const AccessTable> table,
             CallOriginRules origin_rules, ComponentLookup components, std::ostream& errors);

  // Runs one call. `responder` receives the call's one answer; it is never called when the key
  // differs.
  void dispatch(BridgeRequest request, const CallSite& site,
                BridgeResolver::Responder responder) const;

  const AccessTable& table() const { return *table_; }

 private:
  std::string invoke_key_;
  std::shared_ptr<const AccessTable> table_;
  CallOriginRules origin_rules_;
  ComponentLookup components_;
  std::ostream& errors_;
};

}  // namespace morvella::bridge
