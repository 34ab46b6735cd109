// The bridge wired into a shell on the scripted backend: the web view's `ipc` and `host`
// handlers and its script-message handler reach the dispatch, and answers given later from
// worker threads are evaluated in the page on the main thread, in the order they finish.
#include "bridge/bridge_host.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "backend_scripted/scripted_application.hpp"
#include "bridge/access_table.hpp"
#include "bridge/asset_scheme.hpp"
#include "settings/app_context.hpp"

namespace morvella::bridge {
namespace {

using backend_scripted::ScriptedApplication;

// The bridge and the envelopes share this key, so calls pass the key check unless a test replaces
// it.
constexpr const char* kKey = "0123456789abcdefghij";

// `echo` answers from its own thread after `delay_ms` of the payload; `now` answers at once.
class SlowComponent : public command::Component {
 public:
  SlowComponent() : Component("slow") {
    add_command("now", [](command::CommandCall call) { call.respond(call.payload); });
    add_command("echo", [this](command::CommandCall call) {
      // Both layers of the result fall back to 0, so a payload without a usable delay is answered
      // without waiting. The value is read here, before the call is moved into the thread.
      int delay = call.optional_argument<int>("delay").value_or(0).value_or(0);
      threads_.emplace_back([call = std::move(call), delay] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        call.respond(call.payload);
      });
    });
  }
  ~SlowComponent() override {
    // A std::thread destroyed while still joinable ends the process, so all answers are waited for
    // here.
    for (auto& t : threads_) t.join();
  }

 private:
  std::vector<std::thread> threads_;
};

// Runs a real shell and bridge on the scripted backend. A test passes run() a function that acts
// on the "main" web view from inside the loop, and that function, or work it injects, must call
// app->quit() to end the run. Results are copied out to locals of the test body and checked after
// run() returns.
class BridgeHostTest : public ::testing::Test {
 protected:
  BridgeHostTest() {
    app->set_idle_timeout(std::chrono::milliseconds(2000));
    auto made = settings::make_app_context(settings::shipped_choices());
    context = std::move(*made);
    // The grants go into the context before run() builds the bridge, because the bridge compiles
    // its access table in its constructor. They cover only local pages in the window "main", the
    // default pattern.
    add_local_grant(context.access, "plugin:slow|echo");
    add_local_grant(context.access, "plugin:slow|now");
    add_local_grant(context.access, "plugin:event|listen");
    // With index.html present, asset requests for unknown paths are answered with these three
    // bytes instead of a 500.
    context.assets.files["index.html"] = {'<', 'p', '>'};
  }

  void run(const std::string& url, std::function<void(backend_scripted::ScriptedWebView&)> act) {
    store.add(slow);
    // A local of run(), so bridge_ may be used only by code that runs inside the loop, not by
    // checks after run() returns.
    BridgeHost bridge(shell, kKey, context, errors);
    bridge_ = &bridge;
    bridge.install();
    store.add(bridge.event_component());
    store.add(bridge.channel_component());
    shell.run(
        [&](window::Shell& s) -> Status {
          window::WindowPlan plan;
          plan.label = "main";
          plan.url = url;
          auto created = s.create_window(plan);
          if (!created) return created.error();
          // The action is injected rather than called here, so it runs as a piece of work of the
          // loop, with the window already created.
          app->inject([&] { act(*app->web_view("main")); });
          return {};
        },
        [](window::Shell&, const window::LoopNotification&) {});
  }

  // The error id is always one above the callback id, so a refused call with callback 5 shows up
  // in the page as runCallback(6, ...).
  static std::string envelope(const std::string& cmd, uint32_t callback, int delay) {
    return nlohmann::json({{"cmd", cmd},
                           {"callback", callback},
                           {"error", callback + 1},
                           {"payload", {{"delay", delay}}},
                           {"__HOST_INVOKE_KEY__", kKey}})
        .dump();
  }

  // Members are destroyed in reverse order, so the application and the component store, from which
  // the shell is built, outlive it.
  std::unique_ptr<ScriptedApplication> app = backend_scripted::create_scripted_application();
  command::ComponentStore store;
  window::Shell shell{*app, store};
  settings::AppContext context;
  std::shared_ptr<SlowComponent> slow = std::make_shared<SlowComponent>();
  std::ostringstream errors;
  // A member, because the polling function injects itself again by name after the action that
  // assigned it has returned.
  std::function<void()> poll;
  BridgeHost* bridge_ = nullptr;  // while `run` runs
};

TEST_F(BridgeHostTest, LocalPageCallsFinishInReverseOrderOnTheMainThread) {
  std::vector<std::string> evaluated;
  run("index.html", [&](backend_scripted::ScriptedWebView& view) {
    auto origin = view.url();
    for (int i = 0; i < 3; ++i) {
      // The calls get callbacks 0, 10 and 20 with delays of 300, 200 and 100 ms, so the last one
      // sent finishes first. The gaps let each answer arrive in a turn of its own, which is why
      // the expected scripts carry no try wrapper.
      view.callbacks().script_message(
          native::ScriptMessage{envelope("plugin:slow|echo", 10 * i, 300 - 100 * i), origin});
    }
    // Wait on the loop for the three answers, then quit.
    poll = [&, view_ptr = &view] {
      // The view is reached through a copied pointer, since the reference parameter is gone by the
      // time this runs. Injecting again instead of looping here gives the main thread the chance
      // to evaluate the answers.
      if (view_ptr->evaluated().size() >= 3) {
        evaluated = view_ptr->evaluated();
        app->quit();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      app->inject(poll);
    };
    app->inject(poll);
  });
  ASSERT_EQ(evaluated.size(), 3u);
  EXPECT_EQ(evaluated[0], "window.__HOST_INTERNALS__.runCallback(20, {\"delay\":100})");
  EXPECT_EQ(evaluated[1], "window.__HOST_INTERNALS__.runCallback(10, {\"delay\":200})");
  EXPECT_EQ(evaluated[2], "window.__HOST_INTERNALS__.runCallback(0, {\"delay\":300})");
}

TEST_F(BridgeHostTest, ChannelMessagesThatPileUpAreEvaluatedTogetherInSendOrder) {
  std::vector<std::string> evaluated;
  run("index.html", [&](backend_scripted::ScriptedWebView& view) {
    // Sent from a worker while the main thread is busy here: they wait for one turn.
    std::thread worker([sink = bridge_->channel_sink("main")] {
      // The channel is a local of the worker, so its destruction sends the closing message, index
      // 3, after the three numbered ones.
      PageChannel channel(9, sink);
      for (int i = 0; i < 3; ++i) {
        (void)channel.send(BridgeResponse::json_text("{\"n\":" + std::to_string(i) + "}"));
      }
    });
    // Joining on the main thread keeps it busy until all messages are queued; that makes them
    // travel as one script.
    worker.join();
    poll = [&, view_ptr = &view] {
      if (!view_ptr->evaluated().empty()) {
        evaluated = view_ptr->evaluated();
        app->quit();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      app->inject(poll);
    };
    app->inject(poll);
  });
  ASSERT_EQ(evaluated.size(), 1u);
  std::string expected;
  // Every message has its own try block, so an exception in one callback does not keep the later
  // ones in the same script from running.
  for (int i = 0; i < 3; ++i) {
    expected +=
        "try { window.__HOST_INTERNALS__.runCallback(9, { message: {\"n\":" + std::to_string(i) +
        "}, index: " + std::to_string(i) + " }); } catch (e) { console.error(e); }\n";
  }
  expected +=
      "try { window.__HOST_INTERNALS__.runCallback(9, { end: true, index: 3 }); } catch (e) { "
      "console.error(e); }\n";
  EXPECT_EQ(evaluated[0], expected);
}

TEST_F(BridgeHostTest, RemotePageSchemeHandlersAndKeyMismatch) {
  std::vector<std::string> answers;
  std::vector<std::string> evaluated;
  run("https://restaurant.example/", [&](backend_scripted::ScriptedWebView& view) {
    // Calls the web view's handler for the scheme and records the answer as one line: status,
    // headers, then body. A request that gets no response adds no line.
    auto call = [&](const std::string& scheme, native::SchemeRequest request) {
      view.options().scheme_handlers.at(scheme)(std::move(request), [&](native::SchemeResponse r) {
        std::string line = std::to_string(r.status);
        for (const auto& [n, v] : r.headers) line += " " + n + "=" + v;
        answers.push_back(line + " " + std::string(r.body.begin(), r.body.end()));
      });
    };
    native::SchemeRequest request;
    request.method = "POST";
    // Decodes to "plugin:slow|echo": %3A is the colon and %7C the bar.
    request.url = "ipc://localhost/plugin%3Aslow%7Cecho";
    request.headers = {{"Origin", "https://restaurant.example"},
                       {"Host-Invoke-Key", kKey},
                       {"Host-Callback", "1"},
                       {"Host-Error", "2"}};
    call("ipc", request);
    // Only the key changes. This call gets no response, just a line in errors, so the four scheme
    // requests leave three answers.
    request.headers.set("Host-Invoke-Key", "wrong");
    call("ipc", request);
    native::SchemeRequest asset;
    asset.method = "GET";
    // The path becomes "missing"; neither it, "missing.html" nor "missing/index.html" exists, so
    // the fourth candidate, index.html, is served.
    asset.url = "host://localhost/missing/?q=1";
    call("host", asset);
    asset.url = "host://localhost/";
    call("host", asset);
    view.callbacks().script_message(
        native::ScriptMessage{envelope("plugin:slow|echo", 5, 0), "https://restaurant.example/"});
    // An envelope that cannot be parsed has no callback id to answer, so the page gets a
    // console.error script instead.
    view.callbacks().script_message(native::ScriptMessage{"{", "https://restaurant.example/"});
    // The first answer of the turn goes at once, the next one waits for the next turn.
    EXPECT_EQ(view.evaluated().size(), 1u);
    // By this turn the answer that was held back has been evaluated, so both scripts can be read.
    app->inject([&, view_ptr = &view] {
      evaluated = view_ptr->evaluated();
      app->quit();
    });
  });
  ASSERT_EQ(answers.size(), 3u);
  // The key is right, but the grant is for local pages and the origin is remote. The refusal still
  // travels with status 200; Host-Response=error marks it, and the body is the message as a JSON
  // string.
  EXPECT_EQ(answers[0],
            "200 Content-Type=application/json Host-Response=error Access-Control-Allow-Origin=* "
            "Access-Control-Expose-Headers=Host-Response \"Command plugin:slow|echo not allowed by "
            "ACL\"");
  // Asset lookups fall back to index.html, which this context has.
  EXPECT_EQ(answers[1], "200 Content-Type=text/html <p>");
  EXPECT_EQ(answers[2], "200 Content-Type=text/html <p>");
  EXPECT_EQ(errors.str(),
            "ignored a call whose __HOST_INVOKE_KEY__ is wrong; received \"wrong\"\n");
  ASSERT_EQ(evaluated.size(), 2u);
  EXPECT_EQ(evaluated[0],
            "window.__HOST_INTERNALS__.runCallback(6, \"Command plugin:slow|echo not allowed by "
            "ACL\")");
  // Only the start is compared, because the rest is the wording of the parse error.
  EXPECT_EQ(evaluated[1].rfind("console.error(\"JSON error: ", 0), 0u);
}

TEST_F(BridgeHostTest, TheFirstAnswerOfATurnGoesAtOnceAndTheRestTogether) {
  std::vector<std::string> evaluated;
  run("index.html", [&](backend_scripted::ScriptedWebView& view) {
    auto origin = view.url();
    // Three messages handled in one turn, answered at once by the command.
    for (int i = 0; i < 3; ++i) {
      // The callbacks are 10, 11 and 12: the answer for 10 is evaluated at once, and those for 11
      // and 12 are held for a shared script.
      view.callbacks().script_message(
          native::ScriptMessage{envelope("plugin:slow|now", 10 + i, 0), origin});
    }
    // One more in a later turn.
    app->inject([&, view_ptr = &view, origin] {
      view_ptr->callbacks().script_message(
          native::ScriptMessage{envelope("plugin:slow|now", 20, 0), origin});
      // Reading one turn later would also reveal a script left over from the call with callback
      // 20; none is expected, as that answer was the first of its turn.
      app->inject([&, view_ptr] {
        evaluated = view_ptr->evaluated();
        app->quit();
      });
    });
  });
  // The first answer at once, the two after it in that turn together, the later one alone.
  ASSERT_EQ(evaluated.size(), 3u);
  EXPECT_EQ(evaluated[0], "window.__HOST_INTERNALS__.runCallback(10, {\"delay\":0})");
  std::string expected;
  for (int i = 1; i < 3; ++i) {
    expected += "try { window.__HOST_INTERNALS__.runCallback(" + std::to_string(10 + i) +
                ", {\"delay\":0}); } catch (e) { console.error(e); }\n";
  }
  EXPECT_EQ(evaluated[1], expected);
  EXPECT_EQ(evaluated[2], "window.__HOST_INTERNALS__.runCallback(20, {\"delay\":0})");
}

// Events emitted from a worker while the main thread is busy wait for it together, yet each
// reaches the page as an evaluation of its own, in emission order; one emitted on the main thread
// then goes at once, behind them.
TEST_F(BridgeHostTest, EventsFromAnyThreadAreEvaluatedOneByOneInEmissionOrder) {
  std::vector<std::string> evaluated;
  std::size_t before_main_emit = 0;
  run("index.html", [&](backend_scripted::ScriptedWebView& view) {
    ASSERT_TRUE(bridge_->event_component()->initialise(shell, json::Value()));
    // Subscribes as a page would, through the message handler, so the call also passes the access
    // check with the "plugin:event|listen" grant of the fixture.
    const std::string listen =
        nlohmann::json(
            {{"cmd", "plugin:event|listen"},
             {"callback", 1},
             {"error", 2},
             {"payload", {{"event", "order-ready"}, {"target", {{"kind", "Any"}}}, {"handler", 7}}},
             {"__HOST_INVOKE_KEY__", kKey}})
            .dump();
    view.callbacks().script_message(native::ScriptMessage{listen, view.url()});
    auto emit = [this](int table) {
      bridge_->event_component()->emit("order-ready", "{\"table\":" + std::to_string(table) + "}",
                                       TargetFilter::all());
    };
    // The worker is joined at once, so its three events are queued while the main thread has had
    // no turn to deliver them.
    std::thread([&] {
      for (int table = 0; table < 3; ++table) emit(table);
    }).join();
    // Still 2 here: the script that subscribes and the answer to `listen`. A larger number would
    // mean that an event was evaluated outside a main-thread turn.
    before_main_emit = view.evaluated().size();
    // Emitting on the main thread delivers the three waiting events first and then this one, so
    // all four are in the list read on the next line.
    emit(3);
    evaluated = view.evaluated();
    app->quit();
  });
  // The subscription and the answer of `listen`, then the four deliveries.
  EXPECT_EQ(before_main_emit, 2u);
  ASSERT_EQ(evaluated.size(), 6u) << (evaluated.empty() ? "" : evaluated[0]);
  EXPECT_EQ(evaluated[1], "window.__HOST_INTERNALS__.runCallback(1, 0)");
  for (int table = 0; table < 4; ++table) {
    // The deliveries start at index 2, after the two scripts of the subscription. The 0 in the
    // list is the listener id that `listen` returned in runCallback(1, 0).
    EXPECT_EQ(evaluated[2 + table],
              deliver_script("order-ready", "{\"table\":" + std::to_string(table) + "}", {0}));
  }
}

// A channel whose web view has closed: the send fails at once and nothing waits in the queue
// for a page that can never fetch it, while the other window goes on.
TEST_F(BridgeHostTest, ChannelSendsToAClosedWebViewFailAndQueueNothing) {
  // The starting values would fail the checks: a default Status means success, as in the setup
  // function of run(), and the count starts at 1. The test therefore passes only if the sends
  // really ran.
  Status inline_send, queued_send;
  std::size_t queued_after = 1;
  run("index.html", [&](backend_scripted::ScriptedWebView&) {
    window::WindowPlan plan;
    plan.label = "other";
    plan.url = "index.html";
    ASSERT_TRUE(shell.create_window(plan));
    // The sink is taken while the web view still exists, so it is the later send, not the making
    // of the sink, that notices the closing.
    ChannelSink sink = bridge_->channel_sink("other");
    // Index 1 is the second window created; "main" is index 0.
    app->window(1)->request_close();
    poll = [&, sink] {
      // Closing is only requested above, so the sends wait until the label has left the registry.
      if (shell.has_web_view("other")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return app->inject(poll);
      }
      // From a worker, as a download's progress would be sent.
      std::thread([&, sink] {
        PageChannel channel(3, sink);
        inline_send = channel.send(BridgeResponse::json_text("1"));
        // Unlike the short JSON text, this 4096-byte raw body is meant to wait in the queue for
        // the page to fetch it; the failed send must take it out again.
        queued_send = channel.send(BridgeResponse::raw(std::vector<std::uint8_t>(4096, 1)));
      }).join();
      // Read after the join, when the channel has been destroyed too, so an entry left by its
      // closing message would be counted.
      queued_after = bridge_->channel_queue()->size();
      app->quit();
    };
    app->inject(poll);
  });
  EXPECT_FALSE(inline_send);
  EXPECT_FALSE(queued_send);
  EXPECT_EQ(queued_after, 0u);
}

TEST(AssetScheme, PathsAndMissingAssets) {
  const std::pair<const char*, const char*> paths[] = {
      {"host://localhost", "index.html"},
      {"host://localhost/", "index.html"},
      {"host://localhost/a/b/?q=1", "a/b"},
      {"host://localhost/a%20b#x", "a b"},
      {"host://localhost/%FF", "\xEF\xBF\xBD"},
      {"https://other/x", "index.html"},
      {"host://localhost//", ""},
      {"host://localhost/a?b/", "a"},
  };
  for (const auto& [url, path] : paths) EXPECT_EQ(asset_path(url), path) << url;

  settings::AssetSet none;
  // With no assets at all even index.html is missing, which is the only way to the 500 answer. The
  // allowed origin is the window URL without its path.
  auto missing = serve_asset(none, "host://localhost/a/b/?q=1", "https://restaurant.example/x");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(std::string(missing.body.begin(), missing.body.end()), "asset not found: a/b");
  EXPECT_EQ(missing.headers,
            (native::HeaderList{{"Content-Type", "text/plain"},
                                {"Access-Control-Allow-Origin", "https://restaurant.example"}}));
  EXPECT_EQ(origin_of("host://localhost/index.html"), "host://localhost");
  EXPECT_EQ(origin_of("http://127.0.0.1:47811/"), "http://127.0.0.1:47811");
  // "about:blank" parses to no host, so it has no origin to name.
  EXPECT_EQ(origin_of("about:blank"), "null");

  // Each file is reached by a different candidate: "docs" by adding ".html", "guide/" by adding
  // "/index.html", and "app.js" directly. There is no top-level index.html, so the root request
  // fails.
  settings::AssetSet some;
  some.files["docs.html"] = {'d'};
  some.files["guide/index.html"] = {'g'};
  some.files["app.js"] = {'j'};
  auto body = [&](const char* url) {
    auto r = serve_asset(some, url, "host://localhost");
    return std::to_string(r.status) + " " + std::string(r.body.begin(), r.body.end());
  };
  EXPECT_EQ(body("host://localhost/docs"), "200 d");
  EXPECT_EQ(body("host://localhost/guide/"), "200 g");
  EXPECT_EQ(body("host://localhost/app.js"), "200 j");
  EXPECT_EQ(body("host://localhost/"), "500 asset not found: index.html");
}

}  // namespace
}  // namespace morvella::bridge
