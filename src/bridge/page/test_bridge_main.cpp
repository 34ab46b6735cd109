// Test variants of the program for the bridge's end-to-end tests and benchmark.
//   morvella_test_bridge_remote: the compiled-in web application is a page on loopback
//     (MORVELLA_TEST_PAGE_URL), so every call comes from a remote origin.
//   morvella_test_bridge_local: the window shows host://localhost with the test page compiled in
//     (MORVELLA_TEST_PAGE_URL may add a query), and the access data grants the commands of the
//     test component "bridgetest" except `refused`.
// Both register "bridgetest": echo, bytes, sized, delay, badjson, noop, sink, refused.
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "bridge/access_table.hpp"
#include "bridge/page/page_scripts.hpp"
#include "main/startup.hpp"
#include "morvella_test_bridge_assets_embedded.hpp"

namespace morvella::bridge::page {
namespace {

const char* env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : fallback;
}

#ifdef MORVELLA_BRIDGE_LOCAL
std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
#endif

class BridgeTestComponent : public window::Component {
 public:
  BridgeTestComponent() : Component("bridgetest") {
    // Tells the page what arrived (payload, raw bytes, Content-Type, an X-Extra header) and by
    // which transport (only scheme requests carry the key header).
    add_command("echo", [](window::CommandCall call) {
      nlohmann::json answer;
      answer["transport"] = call.header("Host-Invoke-Key") ? "scheme" : "handler";
      answer["payload"] = call.payload;
      answer["raw"] = call.raw_body ? nlohmann::json(*call.raw_body) : nlohmann::json();
      const std::string* type = call.header("Content-Type");
      answer["contentType"] = type ? *type : "";
      const std::string* extra = call.header("X-Extra");
      answer["extra"] = extra ? *extra : "";
      call.reply(window::CommandResponse::success(answer));
    });
    // Raw bytes: the raw body back, or `n` bytes counting up.
    add_command("bytes", [](window::CommandCall call) {
      if (call.raw_body) return call.reply(window::CommandResponse::raw(*call.raw_body));
      std::vector<uint8_t> out(call.payload.value("n", 0u));
      for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(i);
      call.reply(window::CommandResponse::raw(std::move(out)));
    });
    // A JSON answer of exactly `n` bytes (n >= 7): ["'\\xxx…"], with a quote and a backslash.
    add_command("sized", [](window::CommandCall call) {
      size_t n = call.payload.value("n", 8u);
      std::string text = "[\"'\\\\";
      text.append(n > 7 ? n - 7 : 0, 'x');
      text += "\"]";
      call.reply(window::CommandResponse::json_text(std::move(text)));
    });
    // Answers `value` after `ms` milliseconds, from another thread.
    add_command("delay", [](window::CommandCall call) {
      int ms = call.payload.value("ms", 0);
      std::thread([call = std::move(call), ms]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        call.respond(call.payload.value("value", nlohmann::json()));
      }).detach();
    });
    // An answer that claims to be JSON and is not: the page cannot decode it.
    add_command("badjson", [](window::CommandCall call) {
      call.reply(window::CommandResponse::json_text("{broken"));
    });
    add_command("noop", [](window::CommandCall call) { call.respond(nlohmann::json()); });
    // Takes a payload and answers only its size.
    add_command("sink", [](window::CommandCall call) {
      size_t n = call.raw_body ? call.raw_body->size() : call.payload.dump().size();
      call.respond(nlohmann::json(n));
    });
    add_command("refused", [](window::CommandCall call) { call.respond(nlohmann::json("ran")); });
  }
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
  for (const char* command : {"echo", "bytes", "sized", "delay", "badjson", "noop", "sink"}) {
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
    nlohmann::json names = nlohmann::json::array();
    for (const auto& [name, rows] : context->access.granted) names.push_back(name);
    std::cout << names.dump() << std::endl;
    return 0;
  }
  app::Program program;
  program.build_context = bridge::page::test_context;
  program.create_application = native::create_application;
  program.render_bridge_script = [](const std::string& key) {
    return bridge::page::render_transport(key);
  };
  program.install_bridge = [](window::Shell& shell, const app::ShellBuilder& builder) {
    shell.set_bridge_scripts(bridge::page::make_bridge_scripts(builder.bridge_script));
  };
  program.customise = [](app::ShellBuilder& builder) {
    builder.components.add(std::make_shared<bridge::page::BridgeTestComponent>());
  };
  return app::run_program(program, argc, argv, std::cerr);
}
