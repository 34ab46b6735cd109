#include "bridge/bridge_host.hpp"

#include "bridge/asset_scheme.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_handler.hpp"
#include "bridge/resources/resources_component.hpp"
#include "bridge/script_batch.hpp"
#include "bridge/script_queue.hpp"

namespace morvella::bridge {

BridgeHost::BridgeHost(window::Shell& shell, std::string invoke_key,
                       const settings::AppContext& context, std::ostream& errors)
    : shell_(shell),
      context_(context),
      queue_(std::make_shared<ChannelDataQueue>()),
      channel_component_(make_channel_component(queue_)),
      // Emissions come from any thread, also late: they hold a lease on the shell only. Each
      // delivery is an evaluation of its own, in emission order.
      events_(
          std::make_shared<EventComponent>([queue = std::make_shared<ScriptQueue>(shell.lease())](
                                               const std::string& label, std::string script) {
            (void)queue->add(label, std::move(script));
          })),
      handles_(std::make_shared<HandleTables>()),
      resources_component_(make_resources_component(handles_)) {
  auto table = std::make_shared<const AccessTable>(context.access);
  auto rules = CallOriginRules::for_application(context.settings.build.frontend_location);
  command::ComponentStore& store = shell.components();
  dispatcher_ = std::make_unique<Dispatcher>(
      std::move(invoke_key), std::move(table), std::move(rules),
      [&store](const std::string& name) { return store.find(name); }, errors);
}

void BridgeHost::evaluate_in(const std::string& label, std::string script) {
  (void)evaluate_on_main(shell_.lease(), label, std::move(script));
}

ChannelSink BridgeHost::channel_sink(const std::string& label) {
  // Senders run on workers and may outlive the shell: they hold a lease. A send to a web view
  // that is already gone fails, so its sender takes back what it queued; one that goes after
  // the check drops the script, and its queued entries go with its destruction (the label
  // leaves the registry before the destruction is announced).
  return {
      [lease = shell_.lease(), label, batch = std::make_shared<ScriptBatch>()](std::string script) {
        if (!lease.has_web_view(label)) return false;
        return batch->add(lease, label, std::move(script), ScriptBatch::Turn::current);
      },
      queue_, label};
}

void BridgeHost::install() {
  // At exit the handle tables let go of every host object: application, windows, web views.
  shell_.set_cleanup_before_exit([handles = handles_] { handles->clear(); });
  std::map<std::string, window::SchemeHandlerFactory> handlers;
  handlers["ipc"] = [this](const std::string& label) -> native::SchemeHandler {
    return [this, label](native::SchemeRequest request, native::SchemeResponder respond) {
      // Scheme requests arrive on the main thread, where the web-view registry may be read.
      bool present = shell_.web_view(label) != nullptr;
      handle_ipc_request(*dispatcher_, CallSite{label, label}, present, std::move(request),
                         std::move(respond));
    };
  };
  handlers["host"] = [this](const std::string& label) -> native::SchemeHandler {
    return [this, label](native::SchemeRequest request, native::SchemeResponder respond) {
      native::WebView* view = shell_.web_view(label);
      respond(serve_asset(context_.assets, request.url, view ? view->url() : std::string()));
    };
  };
  shell_.set_scheme_handlers(std::move(handlers));
  shell_.set_script_message_handler(
      [this](const std::string& label, const native::ScriptMessage& message) {
        bool present = shell_.web_view(label) != nullptr;
        // Answers may come late, from any thread: they hold a lease only. The first of a turn
        // goes at once; those that follow it in the same turn travel together.
        std::shared_ptr<ScriptBatch>& batch = answer_batches_[label];
        if (!batch) batch = std::make_shared<ScriptBatch>();
        handle_script_message(*dispatcher_, CallSite{label, label}, present, message,
                              [shell = shell_.lease(), label, batch](std::string script) {
                                (void)batch->add(shell, label, std::move(script),
                                                 ScriptBatch::Turn::first_now);
                              });
      });
}

}  // namespace morvella::bridge
