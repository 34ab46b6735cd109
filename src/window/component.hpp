#pragma once
// Components: the units the shell is built from (window-state persistence, the updater, the
// built-in command groups, the channel component). A component has a name, optional page
// scripts, hooks on the application's life and a table of commands. The `ComponentStore` keeps
// them in registration order; every hook and every page script is applied in that order.
//
//   class Greeter : public Component {
//    public:
//     Greeter() : Component("greeter") { add_command("hello", [](CommandCall call) {...}); }
//     void on_notification(Shell&, const LoopNotification& n) override { ... }
//   };
//   store.add(std::make_shared<Greeter>());

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/web_view.hpp"
#include "settings/access_data.hpp"
#include "support/result.hpp"
#include "window/events.hpp"

namespace morvella::window {

class Shell;

// The full form of a command's answer: success with JSON text, success with raw bytes, or a
// failure carrying a JSON value (a JSON string for every error text).
struct CommandResponse {
  enum class Kind { json, bytes, failure };
  Kind kind = Kind::json;
  std::string json;            // the JSON text (json) or the failure value as JSON (failure)
  std::vector<uint8_t> bytes;  // the raw bytes (bytes)
  // Set when `json` was written by the JSON writer, so that it needs no further check before
  // it is placed in a script.
  bool well_formed = false;

  static CommandResponse success(const nlohmann::json& value);
  static CommandResponse json_text(std::string text);  // text the command already holds
  static CommandResponse raw(std::vector<uint8_t> bytes);
  static CommandResponse error(std::string_view text);  // the text as a JSON string
  static CommandResponse from(Result<nlohmann::json> result);
};

// One call of a component command, as the bridge hands it over. The bridge checks access
// before it gets here; `respond` and `reply` share one one-shot answer (only the first of them
// counts) and may be called from any thread.
struct CommandCall {
  std::string command;  // the command name inside the component ("check", not "plugin:...")
  std::string window_label;
  std::string webview_label;
  nlohmann::json payload;  // the JSON body; null when the body arrived as raw bytes
  std::function<void(Result<nlohmann::json>)> respond;
  // Filled by the bridge:
  native::HeaderList headers;                    // the request headers, in arrival order
  std::optional<std::vector<uint8_t>> raw_body;  // the body when it arrived as raw bytes
  std::vector<settings::GrantedCommand> grant;   // the rows that allowed it (empty: exempt)
  std::function<void(CommandResponse)> reply;    // answers with JSON text or raw bytes

  // The first header of that name (compared without regard to case), or null.
  const std::string* header(std::string_view name) const;
};
using CommandFunction = std::function<void(CommandCall)>;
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
  Status initialise(Shell& shell, const nlohmann::json& settings);
  bool is_set_up() const { return set_up_; }
  Shell* shell() const { return shell_; }

  // Page scripts, injected at document start in every main frame in store order. The shell
  // wraps each as "(function () { … })();".
  virtual std::vector<std::string> page_scripts() const { return {}; }

  // A window (and its web view, same label) has just been created.
  virtual void window_ready(Shell& /*shell*/, const std::string& /*label*/) {}
  // Every loop notification, in the fixed order (shell, components in store order, the
  // run-event callback, then the window's listeners).
  virtual void on_notification(Shell& /*shell*/, const LoopNotification& /*notification*/) {}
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
  virtual Status setup(Shell& /*shell*/, const nlohmann::json& /*settings*/) { return {}; }
  void add_command(std::string name, CommandFunction function) {
    commands_.emplace(std::move(name), std::move(function));
  }

 private:
  std::string name_;
  CommandTable commands_;
  Shell* shell_ = nullptr;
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

}  // namespace morvella::window
