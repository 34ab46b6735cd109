// Dispatch through both transports with the shipped access data and recording components: the
// key check, the decision, routing and its texts, and the one-shot resolver.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bridge/channel.hpp"
#include "bridge/dispatcher.hpp"
#include "bridge/ipc_scheme.hpp"
#include "bridge/message_handler.hpp"
#include "support/json.hpp"

namespace morvella::bridge {
namespace {

// The wrong keys in WrongKeyWritesOneLineAndNeverAnswers are near misses of this one, so changing
// it means changing them too.
constexpr const char* kKey = "0123456789abcdefghij";
constexpr const char* kRemoteOrigin = "https://restaurant.example";

// A component whose commands record their calls and answer with their own name.
class RecordingComponent : public command::Component {
 public:
  // The commands keep a reference to `log`, so it must stay alive for as long as they can be
  // called.
  RecordingComponent(std::string name, const std::vector<std::string>& commands,
                     std::vector<std::string>& log)
      : Component(std::move(name)) {
    for (const auto& command : commands) {
      add_command(command, [this, &log](command::CommandCall call) {
        // Logged without the "plugin:" prefix: a call of "plugin:window|close|x" leaves
        // "window|close".
        log.push_back(this->name() + "|" + call.command);
        call.respond(json::Value::string(call.command));
      });
    }
  }
};

// Builds a dispatcher over the shipped grants and recording components, anew for each test.
// scheme_call() and message_call() send one call each through their transport and return the
// answer as text; `reached_` tells which commands ran and `errors_` what the dispatcher wrote.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    auto access = settings::resolve_access({settings::shipped_capability()},
                                           settings::build_permission_catalogue());
    access_ = std::move(*access);
    // Granted to local pages so that these calls get past the access decision and show what
    // routing makes of them: a command that is missing, a component that is missing, no command
    // part and a third part.
    add_local_grant(access_, "plugin:test|missing");
    add_local_grant(access_, "plugin:nowhere|x");
    add_local_grant(access_, "plugin:window");
    add_local_grant(access_, "plugin:window|close|x");
    // One component per group of the granted names, each with its commands.
    std::map<std::string, std::vector<std::string>> groups;
    for (const auto& [name, rows] : access_.granted) {
      auto parts = split_command_name(name);
      // These two get no commands: "nowhere" must stay unknown to the store, and "test" is added
      // empty below.
      if (parts.component == "test" || parts.component == "nowhere") continue;
      groups[std::string(parts.component)].push_back(std::string(parts.command));
    }
    // The command with the empty name is what a call of plain "plugin:window" is routed to.
    groups["window"].push_back("");
    groups["window"].push_back("close");
    // The subscript alone creates the entry, giving a component without commands;
    // "plugin:test|missing" therefore fails at the command, not at the component.
    groups["test"];
    for (const auto& [name, commands] : groups) {
      store_.add(std::make_shared<RecordingComponent>(name, commands, reached_));
    }
    store_.add(make_channel_component(queue_));
    // The table is a copy of `access_`, so a test that adds grants later must build a new
    // dispatcher. Components are looked up in `store_` by name through the function, so they can
    // be added to it at any time.
    dispatcher_ = std::make_unique<Dispatcher>(
        kKey, std::make_shared<AccessTable>(access_), CallOriginRules::for_application({}),
        [this](const std::string& name) { return store_.find(name); }, errors_);
  }

  // Sends a call by the custom scheme; returns (status, Host-Response, body) or "" when the
  // call got no answer.
  std::string scheme_call(const std::string& command, const std::string& origin,
                          const std::string& key = kKey, native::HeaderList extra = {}) {
    native::SchemeRequest request;
    request.method = "POST";
    // Encoded so that the name forms a single path part: "plugin:app|version" becomes
    // "plugin%3Aapp%7Cversion".
    request.url = "ipc://localhost/" + percent_encode_component(command);
    request.headers = {{"Host-Invoke-Key", key},
                       {"Origin", origin},
                       {"Host-Callback", "1"},
                       {"Host-Error", "2"},
                       {"Content-Type", "application/json"}};
    for (auto& h : extra) request.headers.push_back(h);
    std::string answer;
    // `true` says that the web view exists. The callback writes to the local `answer`, so only an
    // answer given before this call returns is seen, and "" means there was none.
    handle_ipc_request(*dispatcher_, {"main", "main"}, true, request,
                       [&](native::SchemeResponse response) {
                         // A response without the header shows as "-", which keeps it apart from
                         // "ok" and "error".
                         std::string host_response = "-";
                         for (const auto& [n, v] : response.headers) {
                           if (n == "Host-Response") host_response = v;
                         }
                         answer = std::to_string(response.status) + " " + host_response + " " +
                                  std::string(response.body.begin(), response.body.end());
                       });
    return answer;
  }

  // Sends a call by the message handler; returns the evaluated scripts joined.
  std::string message_call(const std::string& command, const std::string& frame_url,
                           const std::string& key = kKey) {
    // Callback 1 is for success and 2 for failure, which is why the refused calls below expect
    // runCallback(2, ...). With null options the call carries no headers.
    nlohmann::json envelope = {{"cmd", command},     {"callback", 1},
                               {"error", 2},         {"payload", nullptr},
                               {"options", nullptr}, {"__HOST_INVOKE_KEY__", key}};
    std::string scripts;
    handle_script_message(*dispatcher_, {"main", "main"}, true,
                          native::ScriptMessage{envelope.dump(), frame_url},
                          [&](std::string script) { scripts += script; });
    return scripts;
  }

  // Leaves the same characters alone as JavaScript's encodeURIComponent and writes every other
  // byte as '%' and two hex digits.
  static std::string percent_encode_component(const std::string& text) {
    std::string out;
    // Unsigned, because std::isalnum must not get a negative value and a negative one would print
    // more than two hex digits.
    for (unsigned char c : text) {
      if (std::isalnum(c) || std::string_view("-_.!~*'()").find(c) != std::string_view::npos) {
        out += static_cast<char>(c);
      } else {
        // Room for '%', two digits and the closing zero: '|' gives "%7C".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        out += hex;
      }
    }
    return out;
  }

  settings::AccessData access_;
  command::ComponentStore store_;
  // Shared with the channel component in `store_`, so a test can push an entry here and fetch it
  // with a call.
  std::shared_ptr<ChannelDataQueue> queue_ = std::make_shared<ChannelDataQueue>();
  std::vector<std::string> reached_;
  std::ostringstream errors_;
  // Declared last and so destroyed first, while the store and the error stream it uses still
  // exist.
  std::unique_ptr<Dispatcher> dispatcher_;
};

// The scheme's form of a refusal: the HTTP status stays 200, the header says "error" and the body
// is the text as a JSON string.
std::string refusal(const std::string& name) {
  return "200 error " + json::quote("Command " + name + " not allowed by ACL");
}

TEST_F(Dispatch, RemotePageIsRefusedEveryComponentCommand) {
  std::vector<std::string> names;
  // Takes in the names granted to local pages, which shows that such a grant does not extend to a
  // remote origin.
  for (const auto& [name, rows] : access_.granted) names.push_back(name);
  // Names at the edges of the syntax: an empty component, a third part, and the exempt channel
  // fetch with something added, which loses its exemption.
  for (const char* extra :
       {"plugin:window|start_dragging", "plugin:webview|print", "plugin:window-state|filename",
        "plugin:nowhere|x", "plugin:", "plugin:app|version|x", "plugin:__HOST_CHANNEL__|fetch|x"}) {
    names.push_back(extra);
  }
  for (const auto& name : names) {
    EXPECT_EQ(scheme_call(name, kRemoteOrigin), refusal(name));
    EXPECT_EQ(message_call(name, "https://restaurant.example/page"),
              "window.__HOST_INTERNALS__.runCallback(2, " +
                  json::quote("Command " + name + " not allowed by ACL") + ")");
  }
  EXPECT_TRUE(reached_.empty());
  // A refusal is told to the page alone; only a wrong key writes to the error stream.
  EXPECT_EQ(errors_.str(), "");
}

TEST_F(Dispatch, LocalPageReachesExactlyTheGrantedNames) {
  std::size_t reached = 0;
  for (const auto& [name, rows] : access_.granted) {
    auto parts = split_command_name(name);
    // The four names added by the fixture are left out: they are not shipped grants, and
    // RoutingTexts checks their answers.
    if (parts.component == "test" || parts.component == "nowhere" || name == "plugin:window" ||
        name == "plugin:window|close|x") {
      continue;
    }
    EXPECT_EQ(scheme_call(name, "host://localhost"),
              "200 ok " + json::quote(std::string(parts.command)));
    ++reached;
  }
  // Pins the size of the shipped grant set: adding or removing a granted command there must change
  // this number. The log having the same length shows that each call ran one command.
  EXPECT_EQ(reached, 96u);
  EXPECT_EQ(reached_.size(), 96u);
  EXPECT_EQ(scheme_call("plugin:webview|print", "host://localhost"),
            refusal("plugin:webview|print"));
  EXPECT_EQ(scheme_call("plugin:app|version", "host://localhost", kKey).substr(0, 6), "200 ok");
}

// Drops every call it gets: at once (drop) or when the test lets go of it (keep).
class DroppingComponent : public command::Component {
 public:
  DroppingComponent(int& runs, std::optional<command::CommandCall>& kept) : Component("dropper") {
    // The call is a by-value parameter, so it is destroyed unanswered when the command returns.
    add_command("drop", [&runs](command::CommandCall) { ++runs; });
    add_command("keep", [&runs, &kept](command::CommandCall call) {
      ++runs;
      // Moving the call out keeps its resolver alive after the command has returned, until the
      // test resets `kept`.
      kept = std::move(call);
    });
  }
};

TEST_F(Dispatch, ADroppedResolverAnswersOnceWithTheBridgeFailure) {
  int runs = 0;
  std::optional<command::CommandCall> kept;
  store_.add(std::make_shared<DroppingComponent>(runs, kept));
  // The new grants go into a copy, and the dispatcher is rebuilt because the fixture's one holds
  // its own table.
  auto access = access_;
  add_local_grant(access, "plugin:dropper|drop");
  add_local_grant(access, "plugin:dropper|keep");
  dispatcher_ = std::make_unique<Dispatcher>(
      kKey, std::make_shared<AccessTable>(access), CallOriginRules::for_application({}),
      [this](const std::string& name) { return store_.find(name); }, errors_);
  const std::string dropped = json::quote(kDroppedAnswer);

  EXPECT_EQ(scheme_call("plugin:dropper|drop", "host://localhost"), "200 error " + dropped);
  EXPECT_EQ(message_call("plugin:dropper|drop", "host://localhost/"),
            "window.__HOST_INTERNALS__.runCallback(2, " + dropped + ")");
  EXPECT_EQ(runs, 2);

  // Kept by the command, then dropped later (from another thread): one answer, at that moment.
  std::string scripts;
  // Sent by hand, not with message_call(): the answer comes after the handler has returned, when a
  // callback writing to that helper's local string would be writing to a dead one.
  nlohmann::json envelope = {{"cmd", "plugin:dropper|keep"},
                             {"callback", 1},
                             {"error", 2},
                             {"payload", nullptr},
                             {"__HOST_INVOKE_KEY__", kKey}};
  handle_script_message(*dispatcher_, {"main", "main"}, true,
                        native::ScriptMessage{envelope.dump(), "host://localhost/"},
                        [&](std::string script) { scripts += script; });
  // While the call is kept there is no answer at all, neither a success nor the failure text.
  EXPECT_EQ(scripts, "");
  ASSERT_TRUE(kept);
  // join() makes sure that the answer has been written before `scripts` is read on this thread.
  std::thread([&] { kept.reset(); }).join();
  EXPECT_EQ(scripts, "window.__HOST_INTERNALS__.runCallback(2, " + dropped + ")");
  EXPECT_EQ(runs, 3);
}

TEST_F(Dispatch, RoutingTexts) {
  const std::string local = "host://localhost";
  EXPECT_EQ(scheme_call("plugin:nowhere|x", local), "200 error \"plugin nowhere not found\"");
  EXPECT_EQ(scheme_call("plugin:test|missing", local), "200 error \"Command missing not found\"");
  // A name without "plugin:" is not put to the access decision: even a remote page is told that
  // the command was not found, not that it is refused.
  EXPECT_EQ(scheme_call("version", kRemoteOrigin), "200 error \"Command version not found\"");
  // The two spaces are right: the empty name stands between them.
  EXPECT_EQ(scheme_call("", kRemoteOrigin), "200 error \"Command  not found\"");
  reached_.clear();
  EXPECT_EQ(scheme_call("plugin:window", local), "200 ok \"\"");
  // The grant is matched on the full name, but the third part plays no role in routing, so this
  // runs "close".
  EXPECT_EQ(scheme_call("plugin:window|close|x", local), "200 ok \"close\"");
  EXPECT_EQ(reached_, (std::vector<std::string>{"window|", "window|close"}));
}

TEST_F(Dispatch, ChannelFetchIsExemptAndHandsOutQueuedDataOnce) {
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin),
            "200 error \"missing channel id header\"");
  // One stray letter spoils the whole id; the digits before it are not used.
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin, kKey,
                        {{"Host-Channel-Id", "12a"}}),
            "200 error \"missing channel id header\"");
  uint32_t raw_id = queue_->push(BridgeResponse::raw({'h', 'i'}), "main");
  uint32_t json_id = queue_->push(BridgeResponse::json_text("[1]"), "main");
  // The calls come from the web view "main": another web view's entry is not theirs to take.
  uint32_t foreign_id = queue_->push(BridgeResponse::json_text("[2]"), "other");
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin, kKey,
                        {{"Host-Channel-Id", std::to_string(foreign_id)}}),
            "200 error \"data not found\"");
  // The refused fetch left the entry in place, so its real owner still gets it.
  EXPECT_EQ(queue_->take(foreign_id, "other")->json, "[2]");
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin, kKey,
                        {{"Host-Channel-Id", std::to_string(raw_id)}}),
            "200 ok hi");
  // Two liberties at once: the header name is matched without regard to case, and the number may
  // start with '+'.
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin, kKey,
                        {{"host-channel-id", "+" + std::to_string(json_id)}}),
            "200 ok [1]");
  // The same id as two calls before; that fetch removed the entry.
  EXPECT_EQ(scheme_call("plugin:__HOST_CHANNEL__|fetch", kRemoteOrigin, kKey,
                        {{"Host-Channel-Id", std::to_string(raw_id)}}),
            "200 error \"data not found\"");
  EXPECT_EQ(message_call("plugin:__HOST_CHANNEL__|fetch", "https://restaurant.example/"),
            "window.__HOST_INTERNALS__.runCallback(2, \"missing channel id header\")");
}

TEST_F(Dispatch, WrongKeyWritesOneLineAndNeverAnswers) {
  // Control characters come out as \x0A and \x1B and the backslash is doubled, so a received key
  // cannot break the message into several lines.
  const std::string expected_line =
      "ignored a call whose __HOST_INVOKE_KEY__ is wrong; received \"bad\\x0Akey\\x1B\\\\\"\n";
  // Remote and local origins, with a granted, an exempt and a plain name: the key is checked
  // before any of these differences counts.
  for (const char* origin : {kRemoteOrigin, "host://localhost"}) {
    for (const char* name : {"plugin:app|version", "plugin:__HOST_CHANNEL__|fetch", "version"}) {
      errors_.str("");
      EXPECT_EQ(message_call(name, origin, "bad\nkey\x1b\\"), "");
      EXPECT_EQ(errors_.str(), expected_line);
      errors_.str("");
      // Near misses: the last letter in the wrong case, no key at all, and the key without its
      // first character.
      EXPECT_EQ(scheme_call(name, origin, "0123456789abcdefghiJ"), "");
      EXPECT_EQ(scheme_call(name, origin, ""), "");
      EXPECT_EQ(scheme_call(name, origin, std::string(kKey).substr(1)), "");
      std::string lines = errors_.str();
      // Three calls, three lines; the key that was expected must not show up in any of them.
      EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3);
      EXPECT_EQ(lines.find(kKey), std::string::npos);
    }
  }
  EXPECT_TRUE(reached_.empty());
}

TEST_F(Dispatch, MessageOriginIsTheFrameNeverTheEnvelope) {
  // The message claims the local origin in three places, in the payload, at the top level and as a
  // header, while the frame it comes from is remote.
  nlohmann::json envelope = {{"cmd", "plugin:app|version"},
                             {"callback", 1},
                             {"error", 2},
                             {"payload", {{"origin", "host://localhost"}}},
                             {"origin", "host://localhost"},
                             {"options", {{"headers", {{"Origin", "host://localhost"}}}}},
                             {"__HOST_INVOKE_KEY__", kKey}};
  std::string scripts;
  handle_script_message(*dispatcher_, {"main", "main"}, true,
                        native::ScriptMessage{envelope.dump(), "https://restaurant.example/"},
                        [&](std::string script) { scripts += script; });
  EXPECT_NE(scripts.find("not allowed by ACL"), std::string::npos);
  EXPECT_TRUE(reached_.empty());
}

TEST_F(Dispatch, SchemeMethodsAndMissingWebView) {
  struct Case {
    const char* method;
    bool present;
    uint16_t status;
    std::string body;
  };
  // Method names are case-sensitive, so "post" is refused like "GET". OPTIONS is answered even
  // without a web view; POST needs one.
  const Case cases[] = {{"OPTIONS", false, 200, ""},
                        {"GET", true, 405, "only POST and OPTIONS are allowed"},
                        {"post", true, 405, "only POST and OPTIONS are allowed"},
                        {"POST", false, 500, "failed to acquire webview reference"}};
  for (const auto& c : cases) {
    // The request has no key header, yet each case gets an answer: these checks come before the
    // key is looked at.
    native::SchemeRequest request;
    request.method = c.method;
    request.url = "ipc://localhost/plugin%3Aapp%7Cversion";
    native::SchemeResponse got;
    handle_ipc_request(*dispatcher_, {"main", "main"}, c.present, request,
                       [&](native::SchemeResponse r) { got = std::move(r); });
    EXPECT_EQ(got.status, c.status) << c.method;
    EXPECT_EQ(std::string(got.body.begin(), got.body.end()), c.body) << c.method;
  }
}

TEST(BridgeResolver, AnswersAtMostOnceFromManyThreads) {
  // Atomic, so that a second answer from another thread would be counted reliably and make the
  // test fail.
  std::atomic<int> answers{0};
  auto resolver = std::make_shared<BridgeResolver>("main", "plugin:a|b", 1, 2,
                                                   [&](BridgeResponse) { ++answers; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // Each thread holds its own share of the resolver. Together they make 800 attempts with the
    // values 0 to 799, of which one may get through.
    threads.emplace_back([resolver, i] {
      for (int j = 0; j < 100; ++j)
        resolver->resolve(BridgeResponse::success(json::Value::unsigned_integer(i * 100 + j)));
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers.load(), 1);
  EXPECT_TRUE(resolver->answered());
}

}  // namespace
}  // namespace morvella::bridge
