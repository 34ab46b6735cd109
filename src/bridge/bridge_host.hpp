#pragma once
// The host side of the bridge, wired into the shell: the `ipc` and `host` scheme handlers and
// the "ipc" script-message handler of every web view, the access table built from the context's
// access data, and the channel data queue with its component.
//
//   BridgeHost bridge(shell, builder.invoke_key, context);   // before the first window
//   bridge.install();                                       // sets the shell's handlers
//   store.add(bridge.channel_component());                  // registered last of all
//
// The context must outlive the bridge. Answers hold a lease on the shell, never a reference:
// answers from worker threads are posted to its main thread and evaluated in the web view with
// the call's label, if it still exists; once the shell stops taking work they are dropped.

#include <iosfwd>
#include <map>
#include <memory>
#include <string>

#include "bridge/access_table.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/events/event_component.hpp"
#include "bridge/page_channel.hpp"
#include "bridge/resources/handle_table.hpp"
#include "bridge/script_batch.hpp"
#include "settings/app_context.hpp"
#include "window/shell.hpp"

namespace morvella::bridge {

class BridgeHost {
 public:
  BridgeHost(window::Shell& shell, std::string invoke_key, const settings::AppContext& context,
             std::ostream& errors);
  BridgeHost(const BridgeHost&) = delete;
  BridgeHost& operator=(const BridgeHost&) = delete;

  // Sets the shell's `ipc` and `host` scheme handlers and its script-message handler, and the
  // clear of the handle tables at exit.
  void install();

  command::ComponentPtr channel_component() const { return channel_component_; }
  // The `event` and `resources` groups.
  const std::shared_ptr<EventComponent>& event_component() const { return events_; }
  command::ComponentPtr resources_component() const { return resources_component_; }
  HandleTables& handles() { return *handles_; }
  // Where a channel made by a command of the web view `label` sends its messages.
  ChannelSink channel_sink(const std::string& label);
  const std::shared_ptr<ChannelDataQueue>& channel_queue() const { return queue_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }

  // Evaluates `script` in the web view `label` on the main thread (from any thread); dropped
  // when the web view is gone.
  void evaluate_in(const std::string& label, std::string script);

 private:
  window::Shell& shell_;
  const settings::AppContext& context_;
  std::shared_ptr<ChannelDataQueue> queue_;
  command::ComponentPtr channel_component_;
  std::shared_ptr<EventComponent> events_;
  std::shared_ptr<HandleTables> handles_;
  command::ComponentPtr resources_component_;
  std::unique_ptr<Dispatcher> dispatcher_;
  // Answer scripts of message-handler calls, per web-view label (read on the main thread only).
  std::map<std::string, std::shared_ptr<ScriptBatch>> answer_batches_;
};

}  // namespace morvella::bridge
