// Test variants of the program for the bridge's end-to-end tests and benchmark.
//   morvella_test_bridge_remote: the compiled-in web application is a page on loopback
//     (MORVELLA_TEST_PAGE_URL), so every call comes from a remote origin.
//   morvella_test_bridge_local: the window shows host://localhost with the test page compiled in
//     (MORVELLA_TEST_PAGE_URL may add a query), and the access data grants the commands of the
//     test component "bridgetest" except `refused`.
// Both register "bridgetest": echo, bytes, sized, delay, slow, badjson, noop, sink, drop, runs,
// stream, hold, emit, park, refused. MORVELLA_TEST_SECOND_PAGE opens a second window.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <thread>

#include "bridge/access_table.hpp"
#include "bridge/events/event_component.hpp"
#include "bridge/page_channel.hpp"
#include "main/startup.hpp"
#include "morvella_test_bridge_assets_embedded.hpp"
#include "support/json_builder.hpp"
#include "support/mutex.hpp"

namespace morvella::bridge::page {
namespace {

const char* env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

#ifdef MORVELLA_BRIDGE_LOCAL
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
#endif

class BridgeTestComponent : public command::Component {
 public:
  BridgeTestComponent() : Component("bridgetest") {
    // Tells the page what arrived (payload, raw bytes, Content-Type, an X-Extra header) and by
    // which transport (only scheme requests carry the key header).
    add_command("echo", [](command::CommandCall call) {
      using json::Value;
      Value raw;
      if (call.raw_body) {
        std::vector<Value> items;
        for (uint8_t byte : *call.raw_body) items.push_back(Value::unsigned_integer(byte));
        raw = Value::array(std::move(items));
      }
      const std::string* type = call.header("Content-Type");
      const std::string* extra = call.header("X-Extra");
      call.reply(command::CommandResponse::success(Value::object({
          {"contentType", Value::string(type ? *type : "")},
          {"extra", Value::string(extra ? *extra : "")},
          {"payload", call.payload},
          {"raw", std::move(raw)},
          {"transport", Value::string(call.header("Host-Invoke-Key") ? "scheme" : "handler")},
      })));
    });
    // Raw bytes: the raw body back, or `n` bytes counting up.
    add_command("bytes", [](command::CommandCall call) {
      if (call.raw_body) return call.reply(command::CommandResponse::raw(*call.raw_body));
      std::vector<uint8_t> out(call.optional_argument<uint32_t>("n").value_or(0).value_or(0));
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
      call.reply(command::CommandResponse::raw(std::move(out)));
    });
    // A JSON answer of exactly `n` bytes (n >= 7): ["'\\xxx…"], with a quote and a backslash.
    add_command("sized", [](command::CommandCall call) {
      size_t n = call.optional_argument<uint32_t>("n").value_or(8).value_or(8);
      std::string text = "[\"'\\\\";
      text.append(n > 7 ? n - 7 : 0, 'x');
      text += "\"]";
      call.reply(command::CommandResponse::json_text(std::move(text)));
    });
    // Answers `value` after `ms` milliseconds, from a worker of the task runtime. The wait is
    // cut into short turns so that delayed calls share the workers and finish by their deadlines.
    add_command("delay", [this](command::CommandCall call) {
      int ms = call.optional_argument<int>("ms").value_or(0).value_or(0);
      answer_at(shell()->tasks(), std::move(call),
                std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    });
    // After `ms` milliseconds on a worker, asks the main thread for the number of windows and
    // answers it: a worker still busy with the shell when the program exits.
    add_command("slow", [this](command::CommandCall call) {
      int ms = call.optional_argument<int>("ms").value_or(0).value_or(0);
      window::Shell* shell = this->shell();
      (void)shell->tasks()->post([shell, call = std::move(call), ms] {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        auto windows =
            shell->call_on_main<std::size_t>([shell] { return shell->window_labels().size(); });
        if (!windows) return call.respond(windows.error());
        call.respond(json::Value::unsigned_integer(*windows));
      });
    });
    // Counts its runs under `key` and drops the call without answering: at once, or on a
    // worker when `worker` is true. `runs` answers the count of a key.
    add_command("drop", [this](command::CommandCall call) {
      auto key = call.argument<std::string>("key");
      if (!key) return call.respond(key.error());
      {
        MutexLock lock(runs_mutex_);
        ++runs_[*key];
      }
      if (call.optional_argument<bool>("worker").value_or(false).value_or(false)) {
        (void)shell()->tasks()->post([call = std::move(call)] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        });
      }
    });
    add_command("runs", [this](command::CommandCall call) {
      auto key = call.argument<std::string>("key");
      if (!key) return call.respond(key.error());
      MutexLock lock(runs_mutex_);
      call.respond(json::Value::unsigned_integer(runs_[*key]));
    });
    // An answer that claims to be JSON and is not: the page cannot decode it.
    add_command("badjson", [](command::CommandCall call) {
      call.reply(command::CommandResponse::json_text("{broken"));
    });
    add_command("noop", [](command::CommandCall call) { call.respond(json::Value()); });
    // Takes a payload and answers only its size.
    add_command("sink", [](command::CommandCall call) {
      size_t n = call.raw_body ? call.raw_body->size() : json::write_compact(call.payload).size();
      call.respond(json::Value::unsigned_integer(n));
    });
    // Sends messages on the channel `onMessage` after answering, then lets the channel go (the
    // page gets the end notice). `messages` lists "json:N" (a JSON string of exactly N bytes)
    // and "raw:N" (N bytes counting up), sent in order from one worker; `threads` senders then
    // each send `perThread` small messages {"t":thread,"i":n} at once.
    add_command("stream", [this](command::CommandCall call) {
      auto text = call.argument<std::string>("onMessage");
      if (!text) return call.respond(text.error());
      auto id = parse_channel_value(*text);
      if (!id) return call.respond(id.error());
      auto messages = call.optional_argument<std::vector<std::string>>("messages");
      auto threads = call.optional_argument<std::uint32_t>("threads");
      auto per_thread = call.optional_argument<std::uint32_t>("perThread");
      if (!messages) return call.respond(messages.error());
      if (!threads) return call.respond(threads.error());
      if (!per_thread) return call.respond(per_thread.error());
      auto channel = std::make_shared<PageChannel>(*id, bridge_->channel_sink(call.webview_label));
      call.respond(json::Value());
      (void)shell()->tasks()->post(
          [channel, messages = messages->value_or(std::vector<std::string>{}),
           threads = threads->value_or(0), per_thread = per_thread->value_or(0)]() mutable {
            for (const auto& message : messages) (void)channel->send(sized_message(message));
            std::vector<std::thread> senders;
            for (std::uint32_t t = 0; t < threads; ++t) {
              senders.emplace_back([channel, t, per_thread] {
                for (std::uint32_t i = 0; i < per_thread; ++i) {
                  (void)channel->send(command::CommandResponse::json_text(
                      "{\"t\":" + std::to_string(t) + ",\"i\":" + std::to_string(i) + "}"));
                }
              });
            }
            for (auto& sender : senders) sender.join();
          });
    });
    // Puts a host object into the caller's web-view, window or application table ("webview",
    // "window", "app") and answers its rid.
    add_command("hold", [this](command::CommandCall call) {
      auto table = call.argument<std::string>("table");
      if (!table) return call.respond(table.error());
      HandleTables& tables = bridge_->handles();
      HandleTable& target = *table == "app"      ? tables.application()
                            : *table == "window" ? tables.window(call.window_label)
                                                 : tables.webview(call.webview_label);
      call.respond(json::Value::unsigned_integer(target.add(std::make_shared<Resource>())));
    });
    // Queues a JSON string of `size` bytes for the caller's web view as a channel message
    // would, but without the script that fetches it: answers the data id for the page to fetch.
    add_command("park", [this](command::CommandCall call) {
      auto size = call.argument<std::uint32_t>("size");
      if (!size) return call.respond(size.error());
      auto body = command::CommandResponse::json_text(
          "\"" + std::string(*size >= 2 ? *size - 2 : 0, 'x') + "\"");
      call.respond(json::Value::unsigned_integer(
          bridge_->channel_queue()->push(std::move(body), call.webview_label)));
    });
    // Emits the host event `event` `count` times (default 1) to every listener from a worker,
    // as a host component would, with the payload {"table":4}; then answers the time of the
    // first emission in milliseconds since the epoch, for the page to time the delivery.
    add_command("emit", [this](command::CommandCall call) {
      auto event = call.argument<std::string>("event");
      auto count = call.optional_argument<std::uint32_t>("count");
      if (!event) return call.respond(event.error());
      if (!count) return call.respond(count.error());
      (void)shell()->tasks()->post([events = bridge_->event_component(), call = std::move(call),
                                    event = *event, count = count->value_or(1)] {
        const auto first = std::chrono::system_clock::now();
        for (std::uint32_t i = 0; i < count; ++i) {
          events->emit(event, R"({"table":4})", TargetFilter::all());
        }
        std::chrono::duration<double, std::milli> since_epoch = first.time_since_epoch();
        call.respond(json::Value::floating(since_epoch.count()));
      });
    });
    add_command("refused",
                [](command::CommandCall call) { call.respond(json::Value::string("ran")); });
  }

 private:
  static void answer_at(TaskRuntime* tasks, command::CommandCall call,
                        std::chrono::steady_clock::time_point deadline) {
    (void)tasks->post([tasks, call = std::move(call), deadline] {
      auto now = std::chrono::steady_clock::now();
      if (now < deadline) {
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            deadline - now, std::chrono::milliseconds(5)));
        return answer_at(tasks, call, deadline);  // refused once the runtime closes: dropped
      }
      const json::Value* value = call.payload.find_last("value");
      call.respond(value ? *value : json::Value());
    });
  }

  static command::CommandResponse sized_message(const std::string& wanted) {
    bool raw = wanted.rfind("raw:", 0) == 0;
    std::size_t n = std::stoul(wanted.substr(wanted.find(':') + 1));
    if (raw) {
      std::vector<std::uint8_t> bytes(n);
      for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i);
      return command::CommandResponse::raw(std::move(bytes));
    }
    // Made in one piece: the channel benchmark times the channel, not the making of its bodies.
    std::string text(std::max<std::size_t>(n, 2), 'x');
    text.front() = '"';
    text.back() = '"';
    return command::CommandResponse::json_text(std::move(text));
  }

 public:
  void set_bridge(BridgeHost* bridge) { bridge_ = bridge; }

  // MORVELLA_TEST_SECOND_PAGE: a second window "second" shows that page (a path on the
  // application's scheme) once "main" is ready. Made from the loop, not inside this hook.
  void window_ready(window::Shell& shell, const std::string& label) override {
    const char* second = std::getenv("MORVELLA_TEST_SECOND_PAGE");
    if (second == nullptr || label != "main") return;
    (void)shell.lease().post_later([page = std::string(second)](window::Shell& live) {
      window::WindowPlan plan;
      plan.label = "second";
      plan.url = page;
      plan.window.title = "second";
      plan.window.inner_size = {480, 320};
      if (auto made = live.create_window(std::move(plan)); !made) {
        std::cerr << "second window: " << made.error().message << std::endl;
      }
    });
  }

 private:
  BridgeHost* bridge_ = nullptr;
  Mutex runs_mutex_;
  std::map<std::string, std::uint64_t> runs_ GUARDED_BY(runs_mutex_);
};

Result<settings::AppContext> test_context() {
  auto choices = settings::shipped_choices();
#ifdef MORVELLA_BRIDGE_LOCAL
  choices.web_app_url = env_or("MORVELLA_TEST_PAGE_URL", "host://localhost/");
#else
  choices.web_app_url = env_or("MORVELLA_TEST_PAGE_URL", "http://127.0.0.1:47811/");
#endif
  auto context = MORVELLA_TRY(settings::make_app_context(choices));
#ifdef MORVELLA_BRIDGE_LOCAL
  context.assets.files["index.html"] = bytes_of(embedded::bridge_e2e_html);
  context.assets.files["bridge_e2e.js"] = bytes_of(embedded::bridge_e2e_js);
  for (const char* command : {"echo", "bytes", "sized", "delay", "slow", "badjson", "noop", "sink",
                              "drop", "runs", "stream", "hold", "emit", "park"}) {
    add_local_grant(context.access, std::string("plugin:bridgetest|") + command);
  }
#endif
  return context;
}

}  // namespace
}  // namespace morvella::bridge::page

int main(int argc, char** argv) {
  using namespace morvella;
  // The end-to-end test asks for the granted names first, to call every one of them.
  if (std::getenv("MORVELLA_TEST_LIST_GRANTED") != nullptr) {
    auto context = bridge::page::test_context();
    if (!context) return 1;
    json::Builder names;
    names.begin_array();
    for (const auto& [name, rows] : context->access.granted) names.value(name);
    std::cout << std::move(names.end_array()).take() << std::endl;
    return 0;
  }
  app::Program program;
  program.build_context = bridge::page::test_context;
  program.create_application = native::create_application;
  app::add_page_bridge(program);
  auto test_component = std::make_shared<bridge::page::BridgeTestComponent>();
  program.customise = [test_component](app::ShellBuilder& builder) {
    builder.components.add(test_component);
  };
  program.bridge_created = [test_component](bridge::BridgeHost& bridge) {
    test_component->set_bridge(&bridge);
  };
  return app::run_program(program, argc, argv, std::cerr);
}
