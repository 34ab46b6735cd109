#pragma once
// The application builder and its default slots, as the program uses them: no setup action,
// command handler, page-load callback, extra scheme handlers, managed state, menu of its own or
// channel interceptor; the default menu flag on; empty listener lists; a run-event callback that
// does nothing; and the component store.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "command/component.hpp"
#include "support/result.hpp"
#include "window/menu.hpp"
#include "window/shell.hpp"

namespace morvella::app {

// Renders the bridge initialisation script from the invoke key (once per launch).
using BridgeScriptRenderer = std::function<std::string(const std::string& invoke_key)>;

struct ShellBuilder {
  std::string invoke_key;     // 20 Z85 characters from 16 bytes of getentropy
  std::string bridge_script;  // rendered once from the invoke key
  window::SetupAction setup = [](window::Shell&) { return Status{}; };
  window::RunEventCallback run_event = [](window::Shell&, const window::LoopNotification&) {};
  std::optional<window::Menu> menu;  // none: the default menu is built
  bool use_default_menu = true;
  command::ComponentStore components;

  // Generates the invoke key and renders the bridge script. Fails when the entropy source does.
  static Result<std::unique_ptr<ShellBuilder>> create(const BridgeScriptRenderer& render);
};

// 16 bytes from the operating system's entropy source, as 20 Z85 characters.
Result<std::string> generate_invoke_key();

}  // namespace morvella::app
