#pragma once
// Components: the units the shell is built from (window-state persistence, the updater, the
// built-in command groups, the channel component). A component has a name, optional page
// scripts, hooks on the application's life and a table of commands. The `ComponentStore` keeps
// them in registration order; every hook and every page script is applied in that order.
//
//   class Greeter : public command::Component {
//    public:
//     Greeter() : Component("greeter") {
//       add_command("hello", [](command::CommandCall call) {
//         auto name = call.argument<std::string>("name");
//         if (!name) return call.respond(name.error());
//         call.respond(json::Value::string("hello " + *name));
//       });
//     }
//     void on_notification(window::Shell&, const window::LoopNotification& n) override { ... }
//   };
//   store.add(std::make_shared<Greeter>());
//
// Long work leaves the main thread on the application's task runtime (`Shell::tasks()`); see
// window/shell.hpp for how answers come back.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_call.hpp"
#include "native/web_view.hpp"
#include "support/json.hpp"
#include "support/result.hpp"
#include "window/events.hpp"

namespace morvella::window {
class Shell;
}

namespace morvella::command {

using CommandTable = std::map<std::string, CommandFunction, std::less<>>;

class Component {
 public:
  explicit Component(std::string name) : name_(std::move(name)) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  const std::string& name() const { return name_; }

  // Initialises the component with its entry of the component settings (JSON null when it has
  // none). The one-time setup runs on the first call only; later calls only record the shell
  // again, so a component initialised at registration can be initialised again with the rest.
  Status initialise(window::Shell& shell, const json::Value& settings);
  bool is_set_up() const { return set_up_; }
  window::Shell* shell() const { return shell_; }

  // Page scripts, injected at document start in every main frame in store order. The shell
  // wraps each as "(function () { … })();".
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // A window (and its web view, same label) has just been created.
  virtual void window_ready(window::Shell& /*shell*/, const std::string& /*label*/) {}
  // Every loop notification, in the fixed order (shell, components in store order, the
  // run-event callback, then the window's listeners).
  virtual void on_notification(window::Shell& /*shell*/,
                               const window::LoopNotification& /*notification*/) {}
  // A navigation of a web view; returning false cancels it (the first refusal wins).
  virtual bool on_navigation(const std::string& /*webview_label*/, const std::string& /*url*/) {
    return true;
  }
  // The start and the end of every page load.
  virtual void on_page_load(const std::string& /*webview_label*/, native::PageLoadPhase /*phase*/,
                            const std::string& /*url*/) {}

  // The commands of this component, dispatched by the bridge ("plugin:NAME|COMMAND").
  const CommandTable& commands() const { return commands_; }

 protected:
  // The one-time setup. Its error text is reported after "failed to initialize plugin `NAME`: ".
  virtual Status setup(window::Shell& /*shell*/, const json::Value& /*settings*/) { return {}; }
  void add_command(std::string name, CommandFunction function) {
    commands_.emplace(std::move(name), std::move(function));
  }

 private:
  std::string name_;
  CommandTable commands_;
  window::Shell* shell_ = nullptr;
  bool set_up_ = false;
};

using ComponentPtr = std::shared_ptr<Component>;

// The ordered list of components. Registering a name that is already present removes the old
// component and appends the new one at the end. Hooks run on a snapshot, never under the lock.
class ComponentStore {
 public:
  void add(ComponentPtr component);
  std::vector<ComponentPtr> snapshot() const;
  std::vector<std::string> names() const;
  ComponentPtr find(const std::string& name) const;

 private:
  mutable std::mutex mutex_;
  std::vector<ComponentPtr> components_;
};

}  // namespace morvella::command
