/*
 * Runs the whole start-up in process against a scripted application and checks what it leaves
 * behind: the calls made on the application, the probe component's log, the error text and the
 * exit status. A Harness supplies the Program and keeps the scripted application, log and claimed
 * ids alive after run_program has returned, so tests can inspect them. The probe quits the loop at
 * the ready notification, which is what ends a successful run. The last two tests exercise the
 * context thread and the shell builder directly, without a Harness.
 */
#include "main/startup.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "backend_scripted/scripted_application.hpp"
#include "main/context_thread.hpp"

namespace morvella::app {
namespace {

using backend_scripted::ScriptedApplication;
using testing::ElementsAre;
using testing::HasSubstr;

// Logs its hooks as lines starting with its name and stops the program once it is ready. It holds
// references to the owner's log and application pointer, so the owner must outlive it and stay at
// the same address.
class Probe : public command::Component {
 public:
  // The application pointer is taken by reference because it is still null when the probe is
  // constructed; it is filled in when the program creates its application, before any notification
  // arrives.
  Probe(std::string name, std::vector<std::string>& log, ScriptedApplication*& app)
      : Component(std::move(name)), log_(log), app_(app) {}
  void on_notification(window::Shell&, const window::LoopNotification& n) override {
    log_.push_back(name() + ": " + window::describe(n));
    if (std::holds_alternative<window::notification::Ready>(n)) {
      // The hook runs before quit, while the window and the component store are still there to be
      // read.
      if (on_ready) on_ready();
      app_->quit();
    }
  }
  // What setup returns; the default value lets the start go on, a failure makes it end with status
  // 101.
  Status fail_setup_with;
  std::function<void()> on_ready;

 protected:
  Status setup(window::Shell&, const json::Value& settings) override {
    // Logged before the status is returned, so a setup that fails still leaves its line.
    log_.push_back(name() + ": initialise " + json::write_compact(settings));
    return fail_setup_with;
  }

 private:
  std::vector<std::string>& log_;
  ScriptedApplication*& app_;
};

Result<settings::AppContext> test_context() {
  auto choices = settings::shipped_choices();
  choices.web_app_url = "https://example.com";
  return settings::make_app_context(choices);
}

// Hands the program an application that the test keeps after the program is done with it.
class Borrowed : public native::Application {
 public:
  // The wrapper owns neither argument: destroying it leaves the scripted application and the list
  // of claimed ids intact. Virtual methods that are not forwarded below answer with the defaults
  // of native::Application.
  Borrowed(native::Application& app, std::vector<std::string>& claimed)
      : claimed(claimed), app_(app) {}
  int run(native::ApplicationCallbacks callbacks) override { return app_.run(callbacks); }
  void exit(int code) override { app_.exit(code); }
  bool post(std::function<void()> task) override { return app_.post(std::move(task)); }
  Result<native::DelayedTaskId> post_delayed(std::chrono::milliseconds delay,
                                             std::function<void()> task) override {
    return app_.post_delayed(delay, std::move(task));
  }
  void cancel_delayed(native::DelayedTaskId id) override { app_.cancel_delayed(id); }
  bool is_main_thread() const override { return app_.is_main_thread(); }
  std::uint64_t loop_turn() const override { return app_.loop_turn(); }
  Result<std::unique_ptr<native::Window>> create_window(
      const native::WindowOptions& options) override {
    return app_.create_window(options);
  }
  Result<std::unique_ptr<native::WebView>> create_web_view(
      native::Window& window, const native::WebViewOptions& options) override {
    return app_.create_web_view(window, options);
  }
  std::vector<native::Monitor> monitors() const override { return app_.monitors(); }
  std::optional<native::Monitor> primary_monitor() const override { return app_.primary_monitor(); }
  native::PhysicalPosition cursor_position() const override { return app_.cursor_position(); }
  Status set_menu(const native::MenuBar& menu) override { return app_.set_menu(menu); }
  void show_about(const native::AboutMetadata& about) override { app_.show_about(about); }
  native::PrivilegedRunner& privileged_runner() override { return app_.privileged_runner(); }
  void set_application_icon(const native::RgbaImage& icon) override {
    app_.set_application_icon(icon);
  }
  // Records the id and gives the prepared answer instead of asking the scripted application, so a
  // test chooses the outcome without a session bus.
  native::InstanceClaim claim_application_id(const std::string& id) override {
    claimed.push_back(id);
    return claim_answer;
  }

  std::vector<std::string>& claimed;
  native::InstanceClaim claim_answer = native::InstanceClaim::Unclaimed;

 private:
  native::Application& app_;
};

// Everything one run needs, with a home directory of its own. Lambdas and the probe hold pointers
// and references into it, so it must not be copied or moved, and it must outlive the Program it
// hands out.
struct Harness {
  Harness() {
    // The window-state component reads and writes its file under HOME (~/.config).
    char home_template[] = "/tmp/morvella-startup-test-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the template is a writable array
    // and not a string literal.
    home = mkdtemp(home_template);
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
  }
  ~Harness() { std::filesystem::remove_all(home); }

  Program program() {
    Program p;
    p.build_context = test_context;
    // Runs inside run_program, not here, so menu_failure and claim_answer are read late: a test
    // may still set them after calling program().
    p.create_application = [this]() -> std::unique_ptr<native::Application> {
      owned = backend_scripted::create_scripted_application();
      owned->set_idle_timeout(std::chrono::milliseconds(200));
      if (menu_failure) owned->fail_next_menu(*menu_failure);
      // From here on the probe can reach the application, since it refers to this same pointer.
      app = owned.get();
      auto borrowed = std::make_unique<Borrowed>(*owned, claimed);
      borrowed->claim_answer = claim_answer;
      return borrowed;
    };
    p.customise = [this](ShellBuilder& builder) {
      builder.components.add(probe);
      // Points into the builder of the current run; the tests read it only from on_ready, while
      // that run is still going.
      store = &builder.components;
    };
    return p;
  }
  int run(const Program& p) {
    // Writable and ended by a null pointer, in the form main receives its arguments;
    // process_arguments() then yields the single entry morvella.
    char name[] = "morvella";
    char* argv[] = {name, nullptr};
    return run_program(p, 1, argv, errors);
  }

  std::string home;
  std::vector<std::string> log;
  std::unique_ptr<ScriptedApplication> owned;
  ScriptedApplication* app = nullptr;
  // Must stay below log and app: members are initialised in declaration order, and the probe binds
  // references to both.
  std::shared_ptr<Probe> probe = std::make_shared<Probe>("probe", log, app);
  command::ComponentStore* store = nullptr;
  std::optional<std::string> menu_failure;
  native::InstanceClaim claim_answer = native::InstanceClaim::Unclaimed;
  std::vector<std::string> claimed;  // the application ids the program claimed
  std::ostringstream errors;
};

TEST(StartupTest, BuildsInOrderAndCreatesTheMainWindowAtReady) {
  Harness h;
  auto p = h.program();
  auto& log = h.log;
  auto& errors = h.errors;
  native::PhysicalSize inner;
  native::PhysicalPosition position;
  native::WindowOptions options;
  std::vector<std::string> names;
  // Window facts are copied out at the ready notification and checked after the run. A failed
  // ASSERT in here only leaves the lambda; the probe still quits the loop.
  h.probe->on_ready = [&] {
    names = h.store->names();
    auto* window = h.app->window(0);
    ASSERT_NE(window, nullptr);
    inner = window->inner_size();
    position = window->outer_position();
    options = window->options();
  };
  ASSERT_EQ(h.run(p), 0);
  EXPECT_EQ(errors.str(), "");
  auto* app = h.app;
  // The order is that of registration: customise runs after the program's own two components,
  // which puts the probe third, ahead of the command groups and the channel component.
  EXPECT_THAT(names,
              ElementsAre("window-state", "updater", "probe", "path", "event", "window", "webview",
                          "app", "resources", "image", "menu", "__HOST_CHANNEL__"));
  // The component without a settings entry receives null; setup ran once.
  EXPECT_THAT(log, ElementsAre("probe: initialise null", "probe: ready", "probe: exit"));
  // The menu is installed before the window exists; the window is the definition `main`.
  EXPECT_THAT(app->calls(),
              ElementsAre("set_menu", "launched", "create_window Morvella",
                          "create_web_view main https://example.com/", "will-terminate", "exit 0"));
  ASSERT_TRUE(app->menu().has_value());
  EXPECT_EQ(app->menu()->submenus.front().text, "Morvella");
  EXPECT_EQ(inner, (native::PhysicalSize{1360, 860}));
  // Equal margins on both sides: 280 + 1360 + 280 = 1920 across and 110 + 860 + 110 = 1080 down.
  EXPECT_EQ(position, (native::PhysicalPosition{280, 110}));  // centred
  ASSERT_TRUE(options.min_inner_size.has_value());
  EXPECT_EQ(*options.min_inner_size, (native::LogicalSize{1000, 650}));
  EXPECT_FALSE(options.max_inner_size.has_value());
  EXPECT_TRUE(options.icon.has_value());
  // The About panel's icon: the default window icon, as the application's own.
  EXPECT_EQ(app->application_icon().width, 32u);
  EXPECT_EQ(app->application_icon().pixels, options.icon->pixels);
  EXPECT_EQ(options.title, "Morvella");
  EXPECT_EQ(process_arguments(), std::vector<std::string>{"morvella"});
  EXPECT_TRUE(h.claimed.empty());  // a program without an application id claims nothing
}

TEST(StartupTest, AStartHandedOverToTheRunningCopyEndsBeforeOpeningAnything) {
  using native::InstanceClaim;
  // Each answer gets a fresh Harness, so logs, claimed ids and the home directory never carry over
  // from one round to the next.
  for (auto answer : {InstanceClaim::HandedOver, InstanceClaim::Claimed, InstanceClaim::Unclaimed,
                      InstanceClaim::Unanswered}) {
    SCOPED_TRACE(static_cast<int>(answer));
    Harness h;
    h.claim_answer = answer;
    auto p = h.program();
    p.application_id = "com.example.single";
    EXPECT_EQ(h.run(p), 0);
    // A running copy that does not answer: this start says why it opens a window of its own.
    EXPECT_EQ(h.errors.str(), answer == InstanceClaim::Unanswered
                                  ? "the running copy of com.example.single did not answer the "
                                    "request to show its window in time; this start opens a "
                                    "window of its own\n"
                                  : "");
    EXPECT_THAT(h.claimed, ElementsAre("com.example.single"));
    if (answer == InstanceClaim::HandedOver) {
      // No menu, no loop, no window; no component initialised, so the window-state file was
      // neither read nor written.
      EXPECT_THAT(h.app->calls(), testing::IsEmpty());
      EXPECT_THAT(h.log, testing::IsEmpty());
      EXPECT_TRUE(std::filesystem::is_empty(h.home));
    } else {
      EXPECT_THAT(h.app->calls(), testing::Contains("create_window Morvella"));
      EXPECT_THAT(h.log, ElementsAre("probe: initialise null", "probe: ready", "probe: exit"));
    }
  }
}

TEST(StartupTest, FailuresEndWithStatus101AndTheirText) {
  struct Case {
    const char* name;
    std::function<void(Harness&, Program&)> arrange;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"menu", [](Harness& t, Program&) { t.menu_failure = "no menu bar"; },
       "error while running host application: menu error: no menu bar\n"},
      {"component", [](Harness& t, Program&) { t.probe->fail_setup_with = fail("cannot start"); },
       "error while running host application: failed to initialize plugin `probe`: "
       "cannot start\n"},
      {"context panic",
       [](Harness&, Program& p) {
         // The exception's own text is dropped: the expected message is fixed and does not contain
         // boom.
         p.build_context = []() -> Result<settings::AppContext> {
           throw std::runtime_error("boom");
         };
       },
       "the generated Host `Context` panicked during creation\n"},
      {"window label",
       [](Harness&, Program& p) {
         // The space in the label is outside the permitted characters. The label is changed in the
         // finished context, and the start fails before a window is created.
         p.build_context = []() -> Result<settings::AppContext> {
           auto context = test_context();
           context->settings.app.windows[0].label = "main window";
           return context;
         };
       },
       "Failed to setup app: Window labels must only include alphanumeric characters, `-`, "
       "`/`, `:` and `_`.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness t;
    auto p = t.program();
    // Runs after program() because some cases replace build_context in the Program, while others
    // set fields of the Harness that are read during the run.
    c.arrange(t, p);
    EXPECT_EQ(t.run(p), 101);
    EXPECT_EQ(t.errors.str(), c.message);
    // A failed start sends the probe no exit notification; its initialise line may be present.
    EXPECT_THAT(t.log, testing::Not(testing::Contains(HasSubstr("exit"))));
    // The pointer stays null when the run ends before create_application is called.
    if (t.app != nullptr) {
      EXPECT_EQ(
          std::count_if(t.app->calls().begin(), t.app->calls().end(),
                        [](const std::string& c) { return c.rfind("create_window", 0) == 0; }),
          0);
    }
  }
}

TEST(ContextThread, NamedWithAnEightMebibyteStack) {
  std::string name, os_name;
  size_t stack = 0;
  // The values are gathered inside the callback because they describe the thread that runs it, not
  // the test's thread.
  auto outcome = build_context_on_thread([&] {
    name = current_thread_name();
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    os_name = buffer;
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return test_context();
  });
  EXPECT_TRUE(outcome.context.has_value());
  EXPECT_FALSE(outcome.panicked);
  EXPECT_EQ(name, "generated host context creation");
  // Linux keeps at most 15 characters of a thread name, so the full name is cut right after the
  // space that follows host.
  EXPECT_EQ(os_name, "generated host ");
  EXPECT_GE(stack, 8u * 1024 * 1024);
}

// Z85 writes 4 bytes as 5 characters, so 20 characters carry a key of 16 bytes.
TEST(ShellBuilderTest, InvokeKeyIsTwentyZ85CharactersAndBridgeScriptRenderedOnce) {
  int renders = 0;
  auto builder = ShellBuilder::create([&](const std::string& key) {
    ++renders;
    return "key=" + key;
  });
  ASSERT_TRUE(builder);
  const std::string& key = (*builder)->invoke_key;
  EXPECT_EQ(key.size(), 20u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                  ".-:+=^!/*?&<>()[]{}@%$#"),
            std::string::npos);
  EXPECT_EQ((*builder)->bridge_script, "key=" + key);
  EXPECT_EQ(renders, 1);
  // A builder without a script renderer can still be created, and every builder draws its own key:
  // two in one process differ.
  EXPECT_NE((*ShellBuilder::create(nullptr))->invoke_key, key);
}

}  // namespace
}  // namespace morvella::app
