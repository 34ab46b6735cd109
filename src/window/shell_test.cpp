/*
 * Drives a Shell on the scripted application backend and checks what it reports, mostly as an
 * exact sequence of log lines. The fixture gives two recording components, the loop callback, a
 * window listener and the exit cleanup one shared Log, so the order between them becomes testable.
 * Each test queues its user or system actions with inject() and then enters the loop, which
 * creates the window `main` at ready; the queued actions run after that. The loop has to end,
 * usually by closing the last window or by quit(), before the log is compared.
 */
#include "window/shell.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "backend_scripted/scripted_application.hpp"

namespace morvella::window {
namespace {

using backend_scripted::ScriptedApplication;
using testing::ElementsAre;

// Only add() takes the mutex. The tests read `lines` directly, so they do it when the loop has
// ended and no thread can still be logging.
struct Log {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
};

// A component that turns each hook it receives into one log line prefixed with its own name, so
// two instances sharing a Log show which was called first. It keeps a reference to the Log, which
// therefore has to outlive every hook call.
class Recorder : public command::Component {
 public:
  Recorder(std::string name, Log& log) : Component(std::move(name)), log_(log) {}
  std::vector<std::string> page_scripts() const override { return scripts; }
  void window_ready(Shell&, const std::string& label) override {
    log_.add(name() + ": window-ready " + label);
  }
  void on_notification(Shell&, const LoopNotification& n) override {
    log_.add(name() + ": " + describe(n));
  }
  // The attempt is logged before the answer is given, so a refused navigation still leaves its
  // line. A false answer also ends the round: components after this one are not asked.
  bool on_navigation(const std::string& label, const std::string& url) override {
    log_.add(name() + ": navigation " + label + " " + url);
    return allow_navigation;
  }
  void on_page_load(const std::string& label, native::PageLoadPhase phase,
                    const std::string& url) override {
    log_.add(name() + ": " + (phase == native::PageLoadPhase::Started ? "started " : "finished ") +
             label + " " + url);
  }
  int setups = 0;
  bool allow_navigation = true;
  std::vector<std::string> scripts;

 protected:
  // Reached through initialise(), not called by the tests directly. The counter and the logged
  // settings together show how often it ran and with which value.
  Status setup(Shell&, const json::Value& settings) override {
    ++setups;
    log_.add(name() + ": setup " + json::write_compact(settings));
    return {};
  }

 private:
  Log& log_;
};

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    app->set_idle_timeout(std::chrono::milliseconds(300));
    // The order of these two calls is the order in every expected log: `first` is told before
    // `second`.
    store.add(first);
    store.add(second);
  }

  // Static, so that lambdas which capture nothing can call it, as the setup function in
  // SetupFailureStopsTheLoopWithoutExitSteps does.
  static WindowPlan main_spec(std::string label = "main") {
    WindowPlan plan;
    plan.label = std::move(label);
    plan.url = "https://example.com";
    plan.window.title = "Morvella";
    return plan;
  }

  // Runs the loop; the window `main` is created at ready and its events are logged by a
  // listener. `events` are injected after ready.
  int run(std::function<void()> events = nullptr) {
    // Queued before the loop is entered. Work that a test injected itself before calling run() is
    // ahead of this in the queue, and a null `events` makes this an empty turn.
    app->inject([&, events] {
      if (events) events();
    });
    shell.set_cleanup_before_exit([&] { log.add("cleanup"); });
    return shell.run(
        [&](Shell& s) -> Status {
          auto created = s.create_window(main_spec());
          // An error returned from here does not come back as an exit code: the shell's run()
          // throws it as a std::runtime_error.
          if (!created) return created.error();
          s.listen("main", [&](const WindowEvent& e) {
            if (prevent_close && std::holds_alternative<window_event::CloseRequested>(e)) {
              // Cleared on first use, so only one close request is refused and the next one can
              // end the test.
              prevent_close = false;
              std::get<window_event::CloseRequested>(e).decision->prevent();
            }
            // Logged after the decision was made, so a prevented request still shows up as a
            // listener line.
            log.add("listener: " + describe(e));
          });
          return {};
        },
        [&](Shell&, const LoopNotification& n) {
          log.add("callback: " + describe(n));
          if (auto* exit = std::get_if<notification::ExitRequested>(&n)) {
            // Unlike prevent_close this flag stays set, so every exit request is refused; a test
            // that uses it has to leave the loop through quit().
            if (prevent_exit) exit->decision->prevent();
          }
        });
  }

  // Cuts off everything before the first occurrence of the line, so a test can ignore the start-up
  // part. If the line was never logged the result is empty, and the caller's matcher or size check
  // fails.
  std::vector<std::string> lines_from(const std::string& first_line) {
    auto it = std::find(log.lines.begin(), log.lines.end(), first_line);
    return std::vector<std::string>(it, log.lines.end());
  }

  // The declaration order matters here. The recorders take a reference to `log`, and `shell` takes
  // references to `*app` and `store`, so each must come after what it refers to; destruction runs
  // in reverse and removes the shell first.
  std::unique_ptr<ScriptedApplication> app = backend_scripted::create_scripted_application();
  command::ComponentStore store;
  Log log;
  std::shared_ptr<Recorder> first = std::make_shared<Recorder>("first", log);
  std::shared_ptr<Recorder> second = std::make_shared<Recorder>("second", log);
  Shell shell{*app, store};
  bool prevent_close = false;
  bool prevent_exit = false;
};

// Pins the whole life of one window. window-ready precedes ready because the window is made in the
// setup function. A resize reaches the components, then the callback, then the listener, while a
// close request reaches the listener first, so that it can refuse before the others hear of it.
// Closing the only window then leads to exit-requested, exit and cleanup.
TEST_F(ShellTest, ReadyThenWindowEventsInTheFixedOrder) {
  int code = run([&] {
    app->window(0)->user_resize({1500, 900});
    app->window(0)->request_close();
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(app->stalled());
  EXPECT_THAT(
      log.lines,
      ElementsAre("first: window-ready main", "second: window-ready main", "first: ready",
                  "second: ready", "callback: ready", "first: window main resized 1500x900",
                  "second: window main resized 1500x900", "callback: window main resized 1500x900",
                  "listener: resized 1500x900",
                  // close requested: listeners first, then components and callback
                  "listener: close-requested", "first: window main close-requested",
                  "second: window main close-requested", "callback: window main close-requested",
                  "first: window main destroyed", "second: window main destroyed",
                  "callback: window main destroyed", "listener: destroyed", "first: exit-requested",
                  "second: exit-requested", "callback: exit-requested", "first: exit",
                  "second: exit", "callback: exit", "cleanup"));
  EXPECT_TRUE(shell.window_labels().empty());
  EXPECT_TRUE(shell.exited());
}

TEST_F(ShellTest, PreventedCloseKeepsTheWindowUntilALaterRequest) {
  prevent_close = true;
  int code = run([&] {
    app->window(0)->request_close();
    // Injected from inside the running turn, so the check happens in a later one, when the refused
    // request has been dealt with completely.
    app->inject([&] {
      log.add("still open: " + std::to_string(shell.has_window("main")) +
              std::to_string(!app->window(0)->closed()));
      app->window(0)->request_close();
    });
  });
  EXPECT_EQ(code, 0);
  auto tail = lines_from("callback: window main close-requested");
  ASSERT_GE(tail.size(), 2u);
  // Two booleans printed as digits: the label is still registered (1) and the native window is not
  // closed (1). It follows the callback line directly, since nothing was destroyed in between.
  EXPECT_EQ(tail[1], "still open: 11");
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "callback: window main destroyed"), 1);
  EXPECT_EQ(log.lines.back(), "cleanup");
}

// quit() skips the question that closing the last window asks: there is no exit-requested line and
// no close or destroyed event, only the exit hooks and the cleanup.
TEST_F(ShellTest, QuitRunsExitOnceWithoutCloseOrDestroyed) {
  int code = run([&] { app->quit(); });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(app->terminated());
  EXPECT_THAT(
      lines_from("callback: ready"),
      ElementsAre("callback: ready", "first: exit", "second: exit", "callback: exit", "cleanup"));
  // The window was still open while the exit hooks ran.
  EXPECT_FALSE(app->window(0)->closed());
}

TEST_F(ShellTest, PreventedExitRequestKeepsTheLoopRunning) {
  prevent_exit = true;
  int code = run([&] {
    app->window(0)->request_close();
    // The close leads to an exit request, which is refused. The doubly nested inject puts quit()
    // two turns later, so it is the loop's survival of that refusal that lets it run at all.
    app->inject([&] { app->inject([&] { app->quit(); }); });
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "callback: exit"), 1);
  EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "callback: exit-requested"), 1);
  EXPECT_EQ(app->calls().back(), "exit 0");  // only from the quit path
}

// The label contains a space and fails validation before a native window is made. The error leaves
// run() as an exception with the prefix `Failed to setup app: `, and neither the callback nor the
// cleanup is called.
TEST_F(ShellTest, SetupFailureStopsTheLoopWithoutExitSteps) {
  shell.set_cleanup_before_exit([&] { log.add("cleanup"); });
  try {
    shell.run([](Shell& s) -> Status { return s.create_window(main_spec("bad label")).error(); },
              [&](Shell&, const LoopNotification& n) { log.add("callback: " + describe(n)); });
    FAIL() << "expected the setup failure to escape";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Failed to setup app: Window labels must only include alphanumeric characters, "
                 "`-`, `/`, `:` and `_`.");
  }
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(shell.exited());
}

TEST_F(ShellTest, CreationFailures) {
  std::vector<std::string> errors;
  // Queued before run() adds its own turn, yet executed after ready, so `main` already exists and
  // the first attempt collides with it.
  app->inject([&] {
    auto text = [](const Result<std::string>& r) { return r ? "ok" : r.error().message; };
    errors.push_back(text(shell.create_window(main_spec())));
    // A fresh label gets past the duplicate check, so the failure comes from the URL.
    auto data = main_spec("second");
    data.url = "data:text/html,<p>hi</p>";
    errors.push_back(text(shell.create_window(data)));
    // Armed only now because the two earlier attempts return before they reach the native layer;
    // this third plan passes every check and is the one that uses up the failure.
    app->fail_next_window("native failure");
    errors.push_back(text(shell.create_window(main_spec("third"))));
    app->quit();
  });
  ASSERT_EQ(run(), 0);
  EXPECT_THAT(errors, ElementsAre("a window with label `main` already exists",
                                  "data URLs are not allowed as window URLs", "native failure"));
}

// Four providers yield seven scripts: five from `head`, one from each component, and none from the
// definition or from `zoom`, because the plain plan has neither scripts of its own nor zoom
// hotkeys. The order of the providers is the order in the page.
TEST_F(ShellTest, WebViewScriptsHandlersAndOptions) {
  first->scripts = {"first();"};
  second->scripts = {"second();"};
  PageScriptProvider head = [](const WindowPlan& plan) {
    return std::vector<native::UserScript>{
        {"adapter();", false},
        {"marker();", true},
        {"transport();", true},
        {"metadata('" + plan.label + "','" + plan.label + "');", true},
        {"combined();", true}};
  };
  PageScriptProvider zoom = [](const WindowPlan& plan) {
    if (!plan.zoom_hotkeys) return std::vector<native::UserScript>{};
    return std::vector<native::UserScript>{{"zoom();", true}};
  };
  shell.set_page_scripts({head, component_page_scripts(store), definition_page_scripts(), zoom});
  // create_window reads the variable while the loop runs, so it has to be set until run() returns.
  // It is removed afterwards so that later tests in the process do not inherit it.
  setenv("HOST_WEBVIEW_AUTOMATION", "true", 1);
  app->inject([&] { app->quit(); });
  ASSERT_EQ(run(), 0);
  unsetenv("HOST_WEBVIEW_AUTOMATION");

  const auto& options = app->web_view("main")->options();
  EXPECT_EQ(options.url, "https://example.com/");
  EXPECT_TRUE(options.automation);
  std::vector<std::pair<std::string, bool>> scripts;
  for (const auto& s : options.scripts) scripts.emplace_back(s.source, s.main_frame_only);
  ASSERT_EQ(scripts.size(), 7u);
  EXPECT_EQ(scripts[0], std::make_pair(std::string("adapter();"), false));
  EXPECT_EQ(scripts[1], std::make_pair(std::string("marker();"), true));
  EXPECT_EQ(scripts[2], std::make_pair(std::string("transport();"), true));
  EXPECT_EQ(scripts[3], std::make_pair(std::string("metadata('main','main');"), true));
  EXPECT_EQ(scripts[4], std::make_pair(std::string("combined();"), true));
  // Component scripts arrive wrapped in a function of their own, whereas those of the other
  // providers are passed on unchanged.
  EXPECT_EQ(scripts[5], std::make_pair(std::string("(function () { first(); })();"), true));
  EXPECT_EQ(scripts[6], std::make_pair(std::string("(function () { second(); })();"), true));

  // No handler was registered for either scheme, so both carry the fallback that answers 404.
  ASSERT_EQ(options.scheme_handlers.count("host"), 1u);
  ASSERT_EQ(options.scheme_handlers.count("ipc"), 1u);
  native::SchemeResponse answer;
  // The fallback responds before it returns, which is why `answer` can be read on the next line
  // without running a loop.
  options.scheme_handlers.at("host")({"GET", "host://localhost/app.js", {}, {}, false},
                                     [&](native::SchemeResponse r) { answer = std::move(r); });
  EXPECT_EQ(answer.status, 404);
  EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "asset not found: /app.js");
}

// In the refused navigation both components are asked, since it is the second that says no, and no
// page load follows. The accepted one logs started and finished. A drop is reported twice, first
// for the window and then for the web view, and the listener hears only the window's round.
TEST_F(ShellTest, NavigationPageLoadsAndDragDrop) {
  second->allow_navigation = false;
  run([&] {
    auto* view = app->web_view("main");
    EXPECT_FALSE(view->navigate("https://elsewhere.example/"));
    second->allow_navigation = true;
    EXPECT_TRUE(view->navigate("https://example.com/next"));
    app->window(0)->drag_drop({native::DragDropPhase::Drop, {"/tmp/a.txt"}, {10, 20}});
    app->quit();
  });
  EXPECT_THAT(
      lines_from("first: navigation main https://elsewhere.example/"),
      ElementsAre("first: navigation main https://elsewhere.example/",
                  "second: navigation main https://elsewhere.example/",
                  "first: navigation main https://example.com/next",
                  "second: navigation main https://example.com/next",
                  "first: started main https://example.com/next",
                  "second: started main https://example.com/next",
                  "first: finished main https://example.com/next",
                  "second: finished main https://example.com/next", "first: window main drag-drop",
                  "second: window main drag-drop", "callback: window main drag-drop",
                  "listener: drag-drop", "first: webview main drag-drop",
                  "second: webview main drag-drop", "callback: webview main drag-drop",
                  "first: exit", "second: exit", "callback: exit", "cleanup"));
}

TEST_F(ShellTest, MenuActivationOnlyForCustomItems) {
  auto menu = build_default_menu("Morvella", "Morvella", native::AboutMetadata{});
  auto custom = standard_item(native::StandardAction::None, "");
  custom.text = "Custom";
  // The menu receives a copy that keeps the same id, so `custom.id` still names the installed item
  // further down.
  menu.submenus[5].children.push_back(custom);
  ASSERT_TRUE(shell.install_menu(menu));
  run([&] {
    app->activate_menu_item(menu.submenus[0].children[0].id);  // About: a standard item
    app->activate_menu_item(custom.id);
    app->reopen(false);
    app->open_urls({"morvella://a"});
    app->quit();
  });
  EXPECT_THAT(
      lines_from("callback: ready"),
      ElementsAre("callback: ready", "first: menu " + custom.id, "second: menu " + custom.id,
                  "callback: menu " + custom.id, "first: reopen hidden", "second: reopen hidden",
                  "callback: reopen hidden", "first: urls-opened 1", "second: urls-opened 1",
                  "callback: urls-opened 1", "first: exit", "second: exit", "callback: exit",
                  "cleanup"));
}

TEST_F(ShellTest, MenuFailureText) {
  app->fail_next_menu("no menu bar");
  auto status = shell.install_menu(build_default_menu("M", "M", native::AboutMetadata{}));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message, "menu error: no menu bar");
}

// Covers the ways onto the main thread: post() runs in place when already there, post_later()
// waits for a later turn, and both post() and call_on_main() from a worker go through the queue in
// the order they were made.
TEST_F(ShellTest, PostingToTheMainThread) {
  std::vector<std::string> seen;
  // Starts as a failure, so the check after the loop cannot pass unless the worker really stored
  // an answer.
  Result<native::PhysicalSize> size = fail("not run");
  run([&] {
    // On the main thread: in place, or at a later turn when asked.
    bool ran = false;
    ASSERT_TRUE(shell.post([&] { ran = true; }));
    EXPECT_TRUE(ran);
    ASSERT_TRUE(shell.lease().post_later([&](Shell&) { seen.push_back("later"); }));
    EXPECT_TRUE(seen.empty());
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) {
        // `i` is captured by value because the worker's counter has moved on by the time the main
        // thread runs the task.
        EXPECT_TRUE(shell.post([&seen, i] { seen.push_back("posted " + std::to_string(i)); }));
      }
      // The registry may only be used on the main thread, so the worker has the size read there
      // and blocks until it arrives.
      size = shell.call_on_main<native::PhysicalSize>(
          [&] { return shell.window("main")->inner_size(); });
      EXPECT_TRUE(shell.post([&] { app->quit(); }));
    });
    // Joining here would hang: this code occupies the main thread, which the worker's
    // call_on_main() needs. The worker's last act is to post quit(), so the loop cannot end before
    // `size` is stored.
    worker.detach();
  });
  EXPECT_THAT(seen, ElementsAre("later", "posted 0", "posted 1", "posted 2"));
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 800u);

  // After the loop stopped.
  std::string after;
  // With the loop stopped nothing would ever run the task, so post() reports an error instead of
  // accepting it; post_later() gives the same text.
  std::thread([&] { after = shell.post([] {}).error().message; }).join();
  EXPECT_EQ(after, "runtime error: failed to send message to the webview");
  EXPECT_EQ(shell.lease().post_later([](Shell&) {}).error().message, after);
}

TEST_F(ShellTest, TheWindowRegistryBelongsToTheMainThread) {
  run([&] {
    EXPECT_NE(shell.window("main"), nullptr);
    EXPECT_TRUE(shell.main_thread().is_main_thread());
    app->quit();
  });
  // A worker reading the registry ends the process; asking for labels is fine anywhere.
  std::vector<std::string> labels;
  std::thread([&] { labels = shell.window_labels(); }).join();
  // The death check runs its statement in a child process, so the abort there does not end the
  // test program.
  EXPECT_DEATH(std::thread([&] { (void)shell.window("main"); }).join(),
               "the window registry used off the main thread");
}

TEST_F(ShellTest, AnAnswerThatNeverComes) {
  // Queued before the worker starts, so the exit is ahead of the worker's call. The wait for two
  // queued entries then ensures that the call was accepted, and the loop ends without running it;
  // the blocked worker must get an error rather than wait forever.
  app->inject([&] { app->exit(0); });
  std::string error;
  std::thread worker([&] {
    auto answer = shell.call_on_main<int>([] { return 1; });
    error = answer ? "answered" : answer.error().message;
  });
  while (app->queued() < 2) std::this_thread::yield();
  shell.run(nullptr, nullptr);
  worker.join();
  EXPECT_EQ(error, "runtime error: failed to receive message from webview");
}

// Adding a component under a name already present replaces the old one and puts the new one last:
// `window-state` goes from first place to third.
TEST(ComponentStoreTest, ReRegisteringMovesToTheEndAndSetupRunsOnce) {
  Log log;
  command::ComponentStore store;
  store.add(std::make_shared<Recorder>("window-state", log));
  store.add(std::make_shared<Recorder>("updater", log));
  store.add(std::make_shared<Recorder>("path", log));
  auto replacement = std::make_shared<Recorder>("window-state", log);
  store.add(replacement);
  EXPECT_THAT(store.names(), ElementsAre("updater", "path", "window-state"));
  EXPECT_EQ(store.find("window-state"), replacement);

  auto app = backend_scripted::create_scripted_application();
  Shell shell(*app, store);
  ASSERT_TRUE(replacement->initialise(shell, json::Value()));
  // The second call succeeds but does not reach setup(), so its settings are never logged and the
  // only line shows the null value of the first call.
  ASSERT_TRUE(replacement->initialise(shell, *json::parse(R"({"a": 1})")));
  EXPECT_EQ(replacement->setups, 1);
  EXPECT_THAT(log.lines, ElementsAre("window-state: setup null"));
}

}  // namespace
}  // namespace morvella::window
