// Arbitrary scheme requests (method, URL, headers, body) and script messages (frame URL, text)
// through the bridge's real transports and dispatch, with recording components. Beyond crashes
// and sanitizer reports it checks that a command is reached only by a call that carries the
// launch's key and that the table grants (or the exempt channel fetch), and that no call is
// answered twice.
//
// Input: byte 0 holds flags (1: script message, 2: unreadable body, 4: web view gone); then
// lines. Scheme request: method, URL, "Name: value" header lines, an empty line, the body.
// Script message: the frame URL, then the posted text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include "bridge/access_table.hpp"
#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_handler.hpp"
#include "support/url/url.hpp"

namespace {

using namespace morvella;
using namespace morvella::bridge;

// Each input becomes one bridge call, fed through the real handlers into a dispatcher that is kept
// from one input to the next. The feeder first parses the input itself and leaves the result in an
// Expectation that g_current points to while the handler runs. When a command reaches a Recording
// component, check_reached compares it with that Expectation, aborts if it was not allowed, and
// counts it. After the handler returns, the feeder checks the number of answers and of reached
// commands.
constexpr const char* kKey = "0123456789abcdefghij";

// The do/while makes the macro one statement, so it can stand after an if without braces. Unlike
// assert, it still works when NDEBUG is defined.
#define CHECK(condition)                                                          \
  do {                                                                            \
    if (!(condition)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #condition, __LINE__); \
      std::abort();                                                               \
    }                                                                             \
  } while (0)

// The call being fed, as the harness itself parsed it.
struct Expectation {
  // Stays empty when the input is no valid call or the web view is gone; a command reached in that
  // state fails check_reached.
  std::optional<BridgeRequest> parsed;
  int reached = 0;
};
// Points at a local of the running feeder, so it is set just before the handler call and cleared
// right after. A command that ran outside that span would find null and abort.
Expectation* g_current = nullptr;

bool oracle_local(const std::string& origin) {
  auto u = url::parse(origin);
  return u && (u->scheme == "host" || u->scheme == "ipc");
}

// The suffix starts with a dot, so "app.allowed.example" passes while the bare "allowed.example",
// 15 characters against 16, does not.
bool oracle_remote_granted(const std::string& origin) {
  auto u = url::parse(origin);
  if (!u || u->scheme != "https" || !u->host) return false;
  const std::string& host = *u->host;
  static constexpr std::string_view kSuffix = ".allowed.example";
  // The length test has to come first: for a shorter host the subtraction would wrap around and
  // substr would throw.
  return host.size() >= kSuffix.size() &&
         std::string_view(host).substr(host.size() - kSuffix.size()) == kSuffix;
}

// Every reached command must have been allowed to run.
void check_reached(const std::string& component, const command::CommandCall& call) {
  CHECK(g_current && g_current->parsed);
  const BridgeRequest& request = *g_current->parsed;
  CHECK(request.invoke_key == kKey);
  CommandName parts = split_command_name(request.command);
  CHECK(parts.is_component && parts.component == component && parts.command == call.command);
  CHECK(call.window_label == "main" && call.webview_label == "main");
  const std::string& name = request.command;
  // The origin matters only for the two granted commands. "denied", "other", "bad-pattern" and the
  // commands of "refused" are not listed, so reaching one of them aborts.
  bool allowed = name == kChannelFetchCommand ||
                 (name == "plugin:granted|ok" && oracle_local(request.origin)) ||
                 (name == "plugin:granted|remote" && oracle_remote_granted(request.origin));
  CHECK(allowed);
  ++g_current->reached;
}

class Recording : public command::Component {
 public:
  Recording(std::string name, std::vector<std::string> commands,
            command::ComponentPtr forward = nullptr)
      : Component(std::move(name)) {
    for (auto& command : commands) {
      // The handler captures this, so the component must outlive its commands; the store holds it
      // through a shared pointer.
      add_command(command, [this, forward](command::CommandCall call) {
        check_reached(this->name(), call);
        if (forward) {
          const auto& handler = forward->commands().at(call.command);
          handler(std::move(call));
        } else {
          // Answers twice on purpose: if the second answer got through, the feeder would count 2
          // and abort.
          call.respond(json::Value::string(call.command));
          call.respond(json::Value::string("second answer"));  // must be dropped
        }
      });
    }
  }
};

struct Harness {
  Harness() {
    settings::AccessData data;
    add_local_grant(data, "plugin:granted|ok");
    add_local_grant(data, "plugin:granted|denied");
    settings::GrantedCommand remote;
    remote.command = "plugin:granted|remote";
    remote.context = {false, "https://*.allowed.example"};
    // The pattern has to match "main", the window label that both feeders use.
    remote.windows = {"m?in"};
    data.granted[remote.command].push_back(remote);
    settings::GrantedCommand deny;
    deny.context = {true, {}};
    // This command is also granted above, so the denial has to win over the grant.
    data.denied["plugin:granted|denied"].push_back(deny);
    add_local_grant(data, "plugin:granted|bad-pattern", "[unclosed");

    store.add(std::make_shared<Recording>(
        "granted", std::vector<std::string>{"ok", "remote", "denied", "other", "bad-pattern"}));
    store.add(std::make_shared<Recording>("refused", std::vector<std::string>{"x", ""}));
    // Wraps the real channel component, so that a fetch is checked first and then answered from
    // the shared queue.
    store.add(std::make_shared<Recording>(kChannelComponent, std::vector<std::string>{"fetch"},
                                          make_channel_component(queue)));
    queue->push(BridgeResponse::raw({1, 2, 3}));
    queue->push(BridgeResponse::json_text("{\"a\":1}"));
    dispatcher = std::make_unique<Dispatcher>(
        kKey, std::make_shared<AccessTable>(data), CallOriginRules::for_application({}),
        [this](const std::string& name) { return store.find(name); }, errors);
  }

  command::ComponentStore store;
  std::shared_ptr<ChannelDataQueue> queue = std::make_shared<ChannelDataQueue>();
  std::ostringstream errors;
  // Declared after store and errors, which the constructor hands to it, so that they are built
  // before it and destroyed after it.
  std::unique_ptr<Dispatcher> dispatcher;
};

// Cuts the first line off rest: "a\nb" returns "a" and leaves "b". Without a line break it returns
// everything and leaves rest empty, which ends the header loop.
std::string_view next_line(std::string_view& rest) {
  auto end = rest.find('\n');
  std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

void feed_scheme(Harness& h, uint8_t flags, std::string_view rest) {
  native::SchemeRequest request;
  request.method = std::string(next_line(rest));
  request.url = std::string(next_line(rest));
  while (!rest.empty()) {
    std::string_view line = next_line(rest);
    if (line.empty()) break;
    auto colon = line.find(':');
    std::string_view name = line.substr(0, colon);
    // A line without a colon becomes a header with that name and an empty value.
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(name), std::string(value));
  }
  request.body.assign(rest.begin(), rest.end());
  request.body_unreadable = (flags & 2) != 0;
  if (request.body_unreadable) request.body.clear();
  const bool present = (flags & 4) == 0;

  Expectation expect;
  // A request that is not a POST, or whose web view is gone, is not expected to run, so parsed
  // stays empty and the handler must give exactly one answer.
  if (request.method == "POST" && present) {
    auto parsed = parse_ipc_request(request);
    if (parsed) expect.parsed = std::move(*parsed);
  }
  g_current = &expect;
  int answers = 0;
  handle_ipc_request(*h.dispatcher, {"main", "main"}, present, request,
                     [&](native::SchemeResponse) { ++answers; });
  g_current = nullptr;
  CHECK(answers <= 1);
  // A parsed call with a wrong key gets no answer at all.
  if (expect.parsed && expect.parsed->invoke_key != kKey) CHECK(answers == 0);
  if (!expect.parsed) CHECK(answers == 1);
  CHECK(expect.reached <= 1);
}

void feed_message(Harness& h, uint8_t flags, std::string_view rest) {
  native::ScriptMessage message;
  message.frame_url = std::string(next_line(rest));
  message.body = std::string(rest);
  const bool present = (flags & 4) == 0;

  Expectation expect;
  auto parsed = parse_envelope(message.body, message.frame_url);
  // With the web view gone even a valid envelope is dropped here, so a command that still ran
  // would abort.
  if (parsed && present) expect.parsed = std::move(*parsed);
  g_current = &expect;
  int scripts = 0;
  handle_script_message(*h.dispatcher, {"main", "main"}, present, message,
                        [&](std::string) { ++scripts; });
  g_current = nullptr;
  CHECK(scripts <= 1);
  if (expect.parsed && expect.parsed->invoke_key != kKey) CHECK(scripts == 0);
  if (!present) CHECK(scripts == 0);
  CHECK(expect.reached <= 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built once and never freed, so what one input changes in the channel queue is still there for
  // the next.
  static Harness* harness = new Harness();
  if (size == 0) return 0;
  // Empties the collected error text, which would otherwise grow over the whole run.
  harness->errors.str("");
  uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  // Bit 1 alone picks the path: 6 is a scheme request with an unreadable body and no web view, 5 a
  // script message without a web view.
  if (flags & 1) {
    feed_message(*harness, flags, rest);
  } else {
    feed_scheme(*harness, flags, rest);
  }
  return 0;
}
