#include "window_state/component.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "backend_scripted/scripted_application.hpp"

namespace morvella::window_state {
namespace {
namespace fs = std::filesystem;
using backend_scripted::ScriptedApplication;
using testing::ElementsAre;

native::Monitor monitor(const char* name, int32_t x, uint32_t w, uint32_t h) {
  native::Monitor m;
  m.name = name;
  m.position = m.work_position = {x, 0};
  m.size = m.work_size = {w, h};
  return m;
}

// One run of the program with the scripted backend: HOME is a fresh directory, the window
// "main" is created centred at 1360 × 860 (minimum 1000 × 650) on the left of two monitors.
class WindowStateComponentTest : public testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("morvella-wsc-" + std::to_string(getpid()));
    fs::remove_all(home_);
    fs::create_directories(home_);
    if (const char* old = std::getenv("HOME")) old_home_ = old;
    setenv("HOME", home_.c_str(), 1);
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) old_config_ = old;
    unsetenv("XDG_CONFIG_HOME");
    dir_ = home_ / ".config/com.morvella.desktop";
  }
  void TearDown() override {
    setenv("HOME", old_home_.c_str(), 1);
    if (old_config_) setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    fs::remove_all(home_);
  }

  struct Run {
    std::unique_ptr<ScriptedApplication> app = backend_scripted::create_scripted_application();
    command::ComponentStore store;
    std::shared_ptr<WindowStateComponent> component;
    std::unique_ptr<window::Shell> shell;
    int code = -1;
    ScriptedApplication& a() { return *app; }
    backend_scripted::ScriptedWindow& w() { return *app->window(0); }
  };

  // Runs to the end; `events` runs on the loop after ready.
  std::unique_ptr<Run> run(std::function<void(Run&)> events,
                           std::vector<native::Monitor> monitors = two_monitors(),
                           WindowStateOptions options = {}) {
    auto r = std::make_unique<Run>();
    r->app->set_idle_timeout(std::chrono::milliseconds(500));
    r->app->set_monitors(std::move(monitors));
    r->app->set_knows_desktop_positions(knows_positions_);
    r->component = std::make_shared<WindowStateComponent>(
        std::move(options), platform::AppDirectories("com.morvella.desktop"));
    r->store.add(r->component);
    r->shell = std::make_unique<window::Shell>(*r->app, r->store);
    EXPECT_TRUE(r->component->initialise(*r->shell, json::Value()));
    Run* raw = r.get();
    r->app->inject([raw, events] { events(*raw); });
    r->code = r->shell->run(
        [](window::Shell& s) -> Status {
          window::WindowPlan plan;
          plan.label = "main";
          plan.url = "https://example.com/";
          plan.window.title = "Morvella";
          plan.window.inner_size = {1360, 860};
          plan.window.min_inner_size = native::LogicalSize{1000, 650};
          plan.window.center = true;
          auto created = s.create_window(plan);
          if (!created) return created.error();
          return {};
        },
        [](window::Shell&, const window::LoopNotification&) {});
    EXPECT_FALSE(r->app->stalled());
    return r;
  }

  static std::vector<native::Monitor> two_monitors() {
    return {monitor("left", 0, 1920, 1080), monitor("right", 1920, 1920, 1080)};
  }

  void write_file(const std::string& text) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / ".window-state.json") << text;
  }
  void write_states(const StateMap& states) {
    ASSERT_TRUE(store_state_file(dir_, kStateFileName, states));
  }
  StateMap file_states() {
    auto loaded = load_state_file(dir_, kStateFileName);
    EXPECT_TRUE(loaded) << loaded.error().message;
    return loaded ? *loaded : StateMap{};
  }
  // The window calls recorded by the backend from the first restore call on.
  static std::vector<std::string> window_calls(ScriptedApplication& app) {
    std::vector<std::string> calls;
    for (const auto& call : app.calls()) {
      if (call.rfind("set_", 0) == 0) calls.push_back(call);
    }
    return calls;
  }

  bool knows_positions_ = true;  // false: a platform that keeps positions to itself
  fs::path home_;
  fs::path dir_;
  std::string old_home_;
  std::optional<std::string> old_config_;
};

TEST_F(WindowStateComponentTest, FirstStartMeasuresAndQuitWritesTheMeasuredState) {
  auto r = run([](Run& r) { r.a().quit(); });
  EXPECT_EQ(r->code, 0);
  EXPECT_TRUE(window_calls(r->a()).empty());  // nothing moved or resized
  EXPECT_EQ(file_states(),
            (StateMap{{"main", {1360, 860, 280, 110, 0, 0, false, true, true, false}}}));
}

TEST_F(WindowStateComponentTest, InvalidFileStartsEmptyAndIsReplaced) {
  write_file(R"({"main": {"width": 5}})");
  auto r = run([](Run& r) {
    EXPECT_EQ(r.component->states().at("main").width, 1360u);  // measured, not loaded
    r.w().request_close();
  });
  EXPECT_EQ(file_states().at("main").x, 280);
}

TEST_F(WindowStateComponentTest, RestoresOnTheSecondMonitorInOrder) {
  write_states({{"main", {1200, 800, 2100, 100, 0, 0, false, true, true, false}},
                {"gone", {1, 1, 1, 1, 1, 1, false, true, true, false}}});
  auto r = run([](Run& r) {
    EXPECT_EQ(r.w().outer_position(), (native::PhysicalPosition{2100, 100}));
    EXPECT_EQ(r.w().inner_size(), (native::PhysicalSize{1200, 800}));
    r.a().quit();
  });
  EXPECT_THAT(window_calls(r->a()), ElementsAre("set_outer_position 2100,100",
                                                "set_inner_size 1200x800", "set_fullscreen false"));
  // The other window's entry is written back as it was.
  EXPECT_EQ(file_states().at("gone"),
            (SavedWindowState{1, 1, 1, 1, 1, 1, false, true, true, false}));
}

TEST_F(WindowStateComponentTest, MaximizedWindowReopensAtItsPreviousPositionThenMaximizes) {
  write_states({{"main", {1200, 800, 1920, 0, 2100, 100, true, true, true, false}}});
  auto r = run([](Run& r) {
    EXPECT_TRUE(r.w().is_maximized());
    r.a().quit();
  });
  EXPECT_THAT(window_calls(r->a()),
              ElementsAre("set_outer_position 2100,100", "set_inner_size 1200x800",
                          "set_maximized true", "set_fullscreen false"));
  // Quitting maximized keeps the normal size and position.
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1200, 800, 1920, 0, 2100, 100, true, true, true, false}));
}

TEST_F(WindowStateComponentTest, GoneMonitorLeavesTheWindowCentredButAppliesSizeAndModes) {
  write_states({{"main", {1200, 800, 2100, 100, 0, 0, false, true, true, true}}});
  auto r = run([](Run& r) { r.a().quit(); }, {monitor("left", 0, 1920, 1080)});
  EXPECT_THAT(window_calls(r->a()), ElementsAre("set_inner_size 1200x800", "set_fullscreen true"));
  EXPECT_TRUE(r->w().is_fullscreen());
}

TEST_F(WindowStateComponentTest, ASizeNoMonitorCanShowIsCutDownAndSavedSo) {
  // Saved maximized, so the window is never measured again before the save.
  write_states({{"main", {40000, 40000, 100, 100, 100, 100, true, true, true, false}}});
  auto r = run([](Run& r) { r.a().quit(); });
  EXPECT_THAT(window_calls(r->a()),
              ElementsAre("set_outer_position 100,100", "set_inner_size 1920x1080",
                          "set_maximized true", "set_fullscreen false"));
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1920, 1080, 100, 100, 100, 100, true, true, true, false}));
}

TEST_F(WindowStateComponentTest, EmptySavedStateIsMeasuredInsteadOfMovedToTheOrigin) {
  write_states({{"main", SavedWindowState{}}});
  auto r = run([](Run& r) { r.a().quit(); });
  EXPECT_TRUE(window_calls(r->a()).empty());
  EXPECT_EQ(file_states().at("main").x, 280);
}

TEST_F(WindowStateComponentTest, TrackingMovesResizesAndCloseRequest) {
  auto r = run([](Run& r) {
    auto& w = r.w();
    w.user_move({2000, 50});
    w.user_resize({1100, 700});
    EXPECT_EQ(r.component->states().at("main"),
              (SavedWindowState{1100, 700, 2000, 50, 280, 110, false, true, true, false}));
    // Minimized: neither moves nor resizes are recorded.
    w.set_minimized(true);
    w.user_move({-32000, -32000});
    w.user_resize({160, 30});
    w.set_minimized(false);
    // Maximized: the move is recorded, the resize is not.
    w.set_maximized(true);
    w.user_move({1920, 0});
    w.user_resize({1920, 1050});
    EXPECT_EQ(r.component->states().at("main"),
              (SavedWindowState{1100, 700, 1920, 0, 2000, 50, false, true, true, false}));
    w.request_close();  // captured here: maximized; the window is gone at exit
  });
  EXPECT_EQ(r->code, 0);
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1100, 700, 1920, 0, 2000, 50, true, true, true, false}));
}

TEST_F(WindowStateComponentTest, OneMaximizeOrFullScreenIsRecordedAsOneMove) {
  auto r = run([](Run& r) {
    auto& w = r.w();
    auto state = [&r] { return r.component->states().at("main"); };
    w.user_move({2300, 150});
    // The window manager reports a maximize as several moves within the new mode.
    w.set_maximized(true);
    w.user_move({1919, -1});
    w.user_move({1920, 0});
    w.user_resize({1920, 1036});
    EXPECT_EQ(state(), (SavedWindowState{1360, 860, 1920, 0, 2300, 150, false, true, true, false}));
    // Un-maximizing is one move back.
    w.set_maximized(false);
    w.user_move({2300, 150});
    EXPECT_EQ(std::make_pair(state().x, state().prev_x), std::make_pair(2300, 1920));
    w.set_fullscreen(true);
    w.user_move({1919, -20});
    w.user_move({1920, 0});
    EXPECT_EQ(std::make_tuple(state().x, state().y, state().prev_x, state().prev_y),
              std::make_tuple(1920, 0, 2300, 150));
    w.set_fullscreen(false);
    w.user_move({2300, 150});
    w.user_move({2400, 160});  // moves in the normal mode are each recorded
    EXPECT_EQ(std::make_pair(state().x, state().prev_x), std::make_pair(2400, 2300));
    r.a().quit();
  });
  EXPECT_EQ(r->code, 0);
}

TEST_F(WindowStateComponentTest, RestoredMaximizedKeepsItsPreviousPositionAcrossRestarts) {
  write_states({{"main", {1200, 800, 1920, 0, 2300, 150, true, true, true, false}}});
  // Mapped straight into the maximized frame, the window first reports where it was created
  // and the frame measured against its old borders, then the maximized frame.
  auto mapped_maximized = [](Run& r) {
    auto& w = r.w();
    w.set_maximized(false);  // not yet granted by the window manager
    w.user_move({280, 110});
    w.user_move({1919, -1});
    w.set_maximized(true);
    w.user_move({1920, 0});
    w.user_resize({1920, 1036});
    r.a().quit();
  };
  const SavedWindowState expected{1200, 800, 1920, 0, 2300, 150, true, true, true, false};
  for (int start = 1; start <= 2; ++start) {
    auto r = run(mapped_maximized);
    EXPECT_THAT(window_calls(r->a()),
                testing::IsSupersetOf({"set_outer_position 2300,150", "set_maximized true"}));
    EXPECT_EQ(file_states().at("main"), expected) << "start " << start;
  }
  // The first report in the mode may be a resize: the move that follows only ends the one move.
  run([](Run& r) {
    auto& w = r.w();
    w.set_maximized(false);
    w.user_move({1919, -1});
    w.set_maximized(true);
    w.user_resize({1920, 1036});
    w.user_move({1920, 0});
    r.a().quit();
  });
  EXPECT_EQ(file_states().at("main"), expected);
  // Without a window manager the window stays normal: once it settles, moves count again.
  run([](Run& r) {
    auto& w = r.w();
    w.set_maximized(false);
    w.user_move({2300, 150});
    w.user_resize({1200, 800});
    w.user_move({2350, 170});
    EXPECT_EQ(std::make_tuple(r.component->states().at("main").x,
                              r.component->states().at("main").prev_x),
              std::make_tuple(2350, 2300));
    r.a().quit();
  });
}

TEST_F(WindowStateComponentTest, QuitWhileMinimizedKeepsTheLastNormalGeometry) {
  auto r = run([](Run& r) {
    r.w().user_move({300, 200});
    r.w().set_minimized(true);
    r.w().user_move({-32000, -32000});
    r.a().quit();
  });
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1360, 860, 300, 200, 280, 110, false, true, true, false}));
}

TEST_F(WindowStateComponentTest, DenylistedWindowIsNeitherRestoredNorTracked) {
  write_states({{"main", {1200, 800, 2100, 100, 0, 0, false, true, true, false}}});
  WindowStateOptions options;
  options.denylist.insert("main");
  auto r = run(
      [](Run& r) {
        r.w().user_move({5, 5});
        EXPECT_EQ(r.component->states().at("main").x, 2100);  // not tracked
        r.a().quit();
      },
      two_monitors(), options);
  EXPECT_TRUE(window_calls(r->a()).empty());
  // The save still brings every entry with an open window up to date.
  EXPECT_EQ(file_states().at("main").x, 5);
}

TEST_F(WindowStateComponentTest, Commands) {
  auto r = run([](Run& r) {
    window::Shell& shell = *r.shell;
    auto& c = *r.component;
    EXPECT_EQ(c.filename_command(), ".window-state.json");
    struct Case {
      const char* command;
      const char* payload;
      const char* error;  // nullptr: succeeds
    };
    const Case cases[] = {
        {"save_window_state", R"({"flags": 64})", "Invalid state flags bits: 64"},
        {"save_window_state", R"({"flags": -1})",
         "invalid args `flags` for command `save_window_state`: invalid value: integer `-1`, "
         "expected u32"},
        {"restore_state", R"({"label": "main", "flags": 64})", "Invalid state flags bits: 64"},
        {"restore_state", R"({"label": "other"})", "Couldn't find window with label: other"},
        {"restore_state", "{}", "command restore_state missing required key label"},
        {"restore_state", R"({"label": "main", "flags": 0})", nullptr},
        {"save_window_state", "{}", nullptr},
    };
    for (const Case& k : cases) {
      SCOPED_TRACE(k.payload);
      command::CommandCall call;
      call.command = k.command;
      call.payload = *json::parse(k.payload);
      Status status = std::string(k.command) == "save_window_state"
                          ? c.save_window_state_command(shell, call)
                          : c.restore_state_command(shell, call);
      if (k.error == nullptr) {
        EXPECT_TRUE(status) << status.error().message;
      } else {
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, k.error);
      }
    }
    // The command table answers through `reply`.
    std::optional<command::CommandResponse> answer;
    command::CommandCall call;
    call.command = "filename";
    call.window_label = call.webview_label = "main";
    call.reply = [&](command::CommandResponse a) { answer = a; };
    c.commands().at("filename")(std::move(call));
    ASSERT_TRUE(answer && answer->kind == command::CommandResponse::Kind::json);
    EXPECT_EQ(answer->json, "\".window-state.json\"");
    r.a().exit(0);
  });
  EXPECT_EQ(file_states().at("main").width, 1360u);  // written by the save command
}

// A save command waiting for the main thread holds no lock, so close requests and moves handled
// by the main thread meanwhile go through, and both sides finish.
TEST_F(WindowStateComponentTest, SaveCommandFromAnotherThreadNeverBlocksTheMainThread) {
  std::thread worker;
  std::atomic<int> saves{0};
  std::atomic<bool> done{false};
  auto r = run([&](Run& r) {
    worker = std::thread([&r, &saves, &done] {
      for (int i = 0; i < 30; ++i) {
        command::CommandCall call;
        call.command = "save_window_state";
        if (r.component->save_window_state_command(*r.shell, call)) ++saves;
      }
      done = true;
    });
    // Moves and close requests (prevented below) interleave with the worker's posted saves.
    auto step = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weak = step;  // the queued tasks own it
    *step = [&r, &done, weak](int i) {
      r.w().user_move({i, i});
      if (!done || i < 100) {
        r.a().post([next = weak.lock(), i] { (*next)(i + 1); });
      } else {
        r.w().request_close();
      }
    };
    (*step)(0);
  });
  worker.join();
  EXPECT_EQ(saves.load(), 30);
  EXPECT_EQ(r->code, 0);
  EXPECT_GE(file_states().at("main").x, 100);
}

// Where the platform keeps positions to itself, the file keeps the last position known for
// certain (here from an earlier run that could read it) while size and modes follow the window;
// a restore sets no position, and a maximize survives a restart.
TEST_F(WindowStateComponentTest, WithoutDesktopPositionsTheLastKnownPositionIsKept) {
  knows_positions_ = false;
  const SavedWindowState earlier{1200, 800, 2100, 100, 1900, 50, false, true, true, false};
  write_states({{"main", earlier}});
  auto r = run([](Run& r) {
    r.w().user_move({40, 40});  // the compositor moves it and tells nobody
    r.w().user_resize({1100, 700});
    r.w().request_close();
  });
  EXPECT_THAT(window_calls(r->a()), ElementsAre("set_inner_size 1200x800", "set_fullscreen false"));
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1100, 700, 2100, 100, 1900, 50, false, true, true, false}));

  run([](Run& r) {
    r.w().set_maximized(true);
    r.w().user_resize({1920, 1050});
    r.a().quit();
  });
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1100, 700, 2100, 100, 1900, 50, true, true, true, false}));
  r = run([](Run& r) {
    EXPECT_TRUE(r.w().is_maximized());
    r.a().quit();
  });
  EXPECT_THAT(window_calls(r->a()),
              ElementsAre("set_inner_size 1100x700", "set_maximized true", "set_fullscreen false"));
}

// A window first seen where positions are unknown is saved with the empty state's position, not
// with the one the platform makes up; the commands, asked for every aspect, behave the same.
TEST_F(WindowStateComponentTest, WithoutDesktopPositionsNoMadeUpPositionIsSaved) {
  knows_positions_ = false;
  auto r = run([](Run& r) {
    auto& c = *r.component;
    command::CommandCall save;
    save.command = "save_window_state";
    save.payload = *json::parse(R"({"flags": 63})");
    EXPECT_TRUE(c.save_window_state_command(*r.shell, save));
    command::CommandCall restore;
    restore.command = "restore_state";
    restore.payload = *json::parse(R"({"label": "main", "flags": 63})");
    EXPECT_TRUE(c.restore_state_command(*r.shell, restore));
    EXPECT_EQ(r.w().outer_position(), backend_scripted::kMadeUpPosition);  // what it would say
    r.a().quit();
  });
  for (const auto& call : window_calls(r->a())) EXPECT_NE(call.rfind("set_outer_position", 0), 0u);
  EXPECT_EQ(file_states().at("main"),
            (SavedWindowState{1360, 860, 0, 0, 0, 0, false, true, true, false}));
}

}  // namespace
}  // namespace morvella::window_state
