#pragma once
// Components: the units the shell is built from (window-state persistence, the updater, the
// built-in command groups, the channel component). A component has a name, optional page
// scripts, hooks on the application's life and its commands, each declared once with where it
// runs (declaration.hpp). The `ComponentStore` keeps them in registration order; every hook and
// every page script is applied in that order.
//
//   class Greeter : public command::Component {
//    public:
//     Greeter() : Component("greeter") {
//       declare("hello", Runs::at_once, [](const CommandCall& call) -> Result<json::Value> {
//         auto name = MORVELLA_TRY(call.argument<std::string>("name"));
//         return json::Value::string("hello " + name);
//       });
//       declare("title", Runs::on_main_thread, [this](const CommandCall& call) {
//         return title_of(*shell(), call.window_label);   // native objects: main thread only
//       });
//       declare_prepared("fetch", [this](const CommandCall& call) -> Result<Work> {
//         auto url = MORVELLA_TRY(call.argument<std::string>("url"));   // read at once
//         return [url] { return download(url); };                       // run on a worker
//       });
//       declare_not_implemented("shake");   // granted, but not on this platform
//     }
//     void on_notification(window::Shell&, const window::LoopNotification& n) override { ... }
//   };
//   auto greeter = std::make_shared<Greeter>();
//   store.add(greeter);
//   greeter->initialise(shell, settings);   // from here on its commands have their places
//
// A handler that runs on the main thread or a worker finds `shell()` set.

#include <concepts>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "command/command_call.hpp"
#include "command/declaration.hpp"
#include "native/web_view.hpp"
#include "support/json.hpp"
#include "support/mutex.hpp"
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
  // none) and gives its commands the shell's main thread and task runtime. The one-time setup
  // runs on the first call only; later calls only record the shell again, so a component
  // initialised at registration can be initialised again with the rest. (A template only so
  // that this layer, below the shell's, reaches the shell where its definition is known.)
  template <class S>
  requires std::same_as<S, window::Shell> Status initialise(S& shell, const json::Value& settings) {
    return initialise(shell, places_of(shell), settings);
  }
  Status initialise(window::Shell& shell, CommandPlaces places, const json::Value& settings);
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

  // The commands of this component, dispatched by the bridge ("plugin:NAME|COMMAND"), each
  // wrapped so that it runs where it was declared to; not-implemented ones are absent.
  const CommandTable& commands() const { return commands_; }
  // Every declared command in declaration order, the not-implemented ones included.
  const std::vector<DeclaredCommand>& declarations() const { return declared_; }

 protected:
  // The one-time setup. Its error text is reported after "failed to initialize plugin `NAME`: ".
  virtual Status setup(window::Shell& /*shell*/, const json::Value& /*settings*/) { return {}; }

  // The four ways to declare a command (declaration.hpp). A name is declared once: a repeat
  // does not replace the first.
  void declare(std::string name, Runs runs, Handler handler);
  void declare_answering(std::string name, Runs runs, Responder responder);
  // Prepared at once, then its work runs on a worker (Runs::on_worker).
  void declare_prepared(std::string name, Preparation prepare);
  void declare_not_implemented(std::string name);
  // A command that answers by itself, at once: declare_answering(name, Runs::at_once, ...).
  void add_command(std::string name, Responder responder) {
    declare_answering(std::move(name), Runs::at_once, std::move(responder));
  }

 private:
  template <class S>
  static CommandPlaces places_of(S& shell) {
    return {[&shell](std::function<void()> job) { return shell.post(std::move(job)); },
            [&shell] { return shell.tasks(); }};
  }
  void add(std::string name, Runs runs, Responder placed);
  // Runs `job` in the place `runs`; when the place refuses it, answers `reply` with the refusal.
  void run_in(Runs runs, const std::function<void(CommandResponse)>& reply,
              std::function<void()> job) const;

  std::string name_;
  CommandTable commands_;
  std::vector<DeclaredCommand> declared_;
  window::Shell* shell_ = nullptr;
  CommandPlaces places_;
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
  mutable Mutex mutex_;
  std::vector<ComponentPtr> components_ GUARDED_BY(mutex_);
};

}  // namespace morvella::command
