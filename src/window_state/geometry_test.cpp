/*
 * Tests the geometry functions against a fake window, without a display. Its queries answer from
 * fields that a test sets, and its logged setters add a line of text instead of changing those
 * fields. The restore tests compare that log, which fixes both the calls and their order. The
 * capture and measure tests set the fields and compare the resulting state. Monitors are plain
 * values built by a helper.
 */
#include "window_state/geometry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvella::window_state {
namespace {

using testing::ElementsAre;

// A window that records every change, in order, and answers queries from plain fields.
class RecordingWindow : public native::Window {
 public:
  void set_callbacks(native::WindowCallbacks) override {}
  double scale_factor() const override { return 1.0; }
  native::PhysicalSize inner_size() const override { return inner; }
  // Equal to the inner size, so this window has no chrome; the fitting test passes chrome as an
  // argument instead.
  native::PhysicalSize outer_size() const override { return inner; }
  native::PhysicalPosition inner_position() const override { return outer; }
  native::PhysicalPosition outer_position() const override { return outer; }
  std::optional<native::Monitor> current_monitor() const override { return std::nullopt; }
  std::string title() const override { return "t"; }
  bool is_maximized() const override { return maximized; }
  bool is_minimized() const override { return minimized; }
  bool is_fullscreen() const override { return fullscreen; }
  bool is_visible() const override { return visible; }
  bool is_decorated() const override { return decorated; }
  bool is_focused() const override { return false; }
  bool is_resizable() const override { return resizable; }
  void set_title(const std::string&) override {}
  // Only the log changes. After a setter runs, the queries still give the values the test chose,
  // so no call can influence a later answer.
  void set_inner_size(native::PhysicalSize s) override {
    log.push_back("size " + std::to_string(s.width) + "x" + std::to_string(s.height));
  }
  void set_outer_position(native::PhysicalPosition p) override {
    log.push_back("move " + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  void center() override { log.push_back("center"); }
  void set_maximized(bool on) override {
    log.push_back(std::string("maximized ") + (on ? "on" : "off"));
  }
  void set_minimized(bool on) override {
    log.push_back(std::string("minimized ") + (on ? "on" : "off"));
  }
  void set_fullscreen(bool on) override {
    log.push_back(std::string("fullscreen ") + (on ? "on" : "off"));
  }
  void set_decorations(bool on) override {
    log.push_back(std::string("decorations ") + (on ? "on" : "off"));
  }
  void set_visible(bool on) override {
    log.push_back(std::string("visible ") + (on ? "on" : "off"));
  }
  void set_focus() override { log.push_back("focus"); }
  void close() override {}

  // One entry per logged call, oldest first. The tests compare the exact text, so a change of
  // wording here must be made in the expected lists too.
  std::vector<std::string> log;
  // MeasureTest expects these starting values, 1360x860 at 280,110, in its results.
  native::PhysicalSize inner{1360, 860};
  native::PhysicalPosition outer{280, 110};
  bool maximized = false, minimized = false, fullscreen = false, visible = true;
  bool decorated = true, resizable = true;
};

// The work area starts out as the whole monitor; a test that wants a panel overwrites the two work
// fields afterwards.
native::Monitor monitor(int32_t x, int32_t y, uint32_t w, uint32_t h) {
  native::Monitor m;
  m.position = {x, y};
  m.size = {w, h};
  m.work_position = m.position;
  m.work_size = m.size;
  return m;
}

// The remaining fields keep their defaults, so two results of this helper differ only in the four
// numbers.
SavedWindowState rect(int32_t x, int32_t y, uint32_t w, uint32_t h) {
  SavedWindowState s;
  s.x = x;
  s.y = y;
  s.width = w;
  s.height = h;
  return s;
}

TEST(MonitorIntersectionTest, CornerRule) {
  const native::Monitor m = monitor(1920, 0, 1920, 1080);  // the right-hand monitor
  struct Case {
    const char* name = nullptr;
    SavedWindowState saved;
    bool touches = false;
  };
  // The monitor covers x from 1920 to 3839 and y from 0 to 1079. A right corner at 1120 + 800 =
  // 1920 is just on it, and one at 1119 + 800 = 1919 just misses. A bottom corner at -600 + 600 =
  // 0 is on the top row. The crossing case has its corners at x 1800 and 4000 and y -100 and 1300,
  // all outside. In the last case 2147483000 + 1000 wraps to a negative x, far left of the
  // monitor.
  const Case cases[] = {
      {"inside", rect(2000, 100, 800, 600), true},
      {"top-left corner on the left edge", rect(1920, 0, 100, 100), true},
      {"right edge exactly on the monitor's left edge", rect(1120, 500, 800, 600), true},
      {"only the bottom-left corner inside", rect(3800, -500, 800, 600), true},
      {"left edge on the monitor's right edge", rect(3840, 100, 800, 600), false},
      {"top edge on the monitor's bottom edge", rect(2000, 1080, 800, 600), false},
      {"corners outside, middle crossing", rect(1800, -100, 2200, 1400), false},
      {"entirely on the gone left monitor", rect(100, 100, 800, 600), false},
      {"bottom edge exactly on the top edge", rect(2000, -600, 800, 600), true},
      {"one pixel left of it", rect(1119, 500, 800, 600), false},
      {"wrapping corner sum does not reach the monitor", rect(2147483000, 100, 1000, 100), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(saved_rectangle_on_monitor(c.saved, m), c.touches) << c.name;
  }
  // The monitor's own sum wraps as well: a monitor reaching past the 32-bit range is empty on
  // the right side of the wrap.
  const native::Monitor far = monitor(2147483000, 0, 1000, 100);
  // The corner at 2147483500 is past the left edge, but the right edge has wrapped to -2147483296,
  // and no x can be at or past the one and still below the other.
  EXPECT_FALSE(saved_rectangle_on_monitor(rect(2147483500, 10, 10, 10), far));
}

TEST(ApplySavedStateTest, OrderOfOperations) {
  const std::vector<native::Monitor> monitors = {monitor(0, 0, 1920, 1080),
                                                 monitor(1920, 0, 1920, 1080)};
  struct Case {
    const char* name;
    SavedWindowState saved;
    uint32_t flags;
    std::vector<std::string> expected;
    bool show;
  };
  // The values stand in the order width, height, x, y, prev_x, prev_y, maximized, visible,
  // decorated, fullscreen.
  SavedWindowState normal{1000, 700, 2100, 120, 5, 6, false, true, true, false};
  SavedWindowState maximized{1000, 700, 1920, 0, 2100, 120, true, true, true, false};
  SavedWindowState fullscreen{1000, 700, 1920, 0, 2100, 120, false, false, false, true};
  // Its corners lie at x 4000 and 5000, beyond 3840 where the right monitor ends, so no move is
  // expected.
  SavedWindowState gone{1000, 700, 4000, 120, 1, 2, true, true, true, true};
  // "fullscreen off" is expected for windows that were not full screen, but "maximized off"
  // appears nowhere, because a saved false is not applied. The last two cases show that the
  // returned value is the saved visible one whatever the flags are.
  const Case cases[] = {
      {"normal",
       normal,
       63,
       {"decorations on", "move 2100,120", "size 1000x700", "fullscreen off"},
       true},
      {"maximized goes to its previous position first",
       maximized,
       63,
       {"decorations on", "move 2100,120", "size 1000x700", "maximized on", "fullscreen off"},
       true},
      {"full screen, hidden, undecorated",
       fullscreen,
       63,
       {"decorations off", "move 1920,0", "size 1000x700", "fullscreen on"},
       false},
      {"monitor gone: size and modes only",
       gone,
       63,
       {"decorations on", "size 1000x700", "maximized on", "fullscreen on"},
       true},
      {"size only", maximized, WindowStateFlags::kSize, {"size 1000x700"}, true},
      {"nothing", maximized, 0, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case, so the log starts empty.
    RecordingWindow window;
    bool show = apply_saved_state(window, monitors, c.saved, *parse_state_flags(c.flags));
    // Comparing the whole log also catches an extra call or a swapped pair.
    EXPECT_EQ(window.log, c.expected);
    EXPECT_EQ(show, c.show);
  }
}

TEST(FitToMonitorsTest, OnlyASizeNoMonitorCanShowIsCutDown) {
  // A landscape monitor with a panel at its top, and a portrait one.
  native::Monitor landscape = monitor(0, 0, 2560, 1440);
  landscape.work_position = {0, 40};
  landscape.work_size = {2560, 1400};
  // The landscape work area is the larger one, 2560 x 1400 = 3584000 against 1080 x 1920 =
  // 2073600, so it sets the limit for sizes that fit neither monitor.
  const std::vector<native::Monitor> monitors = {landscape, monitor(2560, 0, 1080, 1920)};
  struct Case {
    const char* name;
    uint32_t width, height;
    uint32_t expected_width, expected_height;
  };
  // 1000x1800 is too tall for 1400 but fits within 1080x1920, so it stays. 2000x1950 fits neither,
  // and only its height is cut. The case near the 32-bit limit must be compared without wrapping.
  const Case cases[] = {
      {"a normal size", 1360, 860, 1360, 860},
      {"the landscape work area exactly", 2560, 1400, 2560, 1400},
      {"taller than the landscape one but fits the portrait one", 1000, 1800, 1000, 1800},
      {"a damaged file", 40000, 40000, 2560, 1400},
      {"near the 32-bit limit", 2000000000, 4294967295u, 2560, 1400},
      {"too tall for both, width kept", 2000, 1950, 2000, 1400},
      {"too wide for both, height kept", 3000, 900, 2560, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The position and flags are filled in so that the comparison of whole states shows whether
    // anything but the size was touched.
    SavedWindowState saved{c.width, c.height, 100, 200, 3, 4, true, false, true, false};
    SavedWindowState expected = saved;
    expected.width = c.expected_width;
    expected.height = c.expected_height;
    EXPECT_EQ(fitted_to_monitors(monitors, saved), expected);
  }
  const SavedWindowState huge = rect(0, 0, 40000, 40000);
  EXPECT_EQ(fitted_to_monitors({}, huge), huge);  // nothing known to fit it to
  // The window's menu bar and frame count too: the whole window fits the work area.
  EXPECT_EQ(fitted_to_monitors(monitors, huge, {10, 60}), rect(0, 0, 2550, 1340));
  // With 10x60 of chrome the landscape monitor has 2550x1340 of room, the limit used just above.
  // 1360x860 is within it and stays.
  EXPECT_EQ(fitted_to_monitors(monitors, rect(0, 0, 1360, 860), {10, 60}), rect(0, 0, 1360, 860));
}

// One entry goes through four captures in a row, so each expected state builds on the one before
// and the steps cannot be reordered.
TEST(CaptureTest, MaximizedAndMinimizedWindowsKeepTheirNormalGeometry) {
  SavedWindowState entry{1000, 700, 50, 60, 1, 2, false, true, true, false};
  RecordingWindow window;
  // While maximized, 1920x1050 at 0,0 must not replace the stored 1000x700 at 50,60; only the
  // maximized flag changes.
  window.maximized = true;
  window.inner = {1920, 1050};
  window.outer = {0, 0};
  capture_window(window, entry, WindowStateFlags::all());
  EXPECT_EQ(entry, (SavedWindowState{1000, 700, 50, 60, 1, 2, true, true, true, false}));

  // Minimized blocks the geometry in the same way, yet the maximized and visible flags still
  // follow the window.
  window.maximized = false;
  window.minimized = true;
  window.visible = false;
  capture_window(window, entry, WindowStateFlags::all());
  EXPECT_EQ(entry, (SavedWindowState{1000, 700, 50, 60, 1, 2, false, false, true, false}));

  window.minimized = false;
  window.visible = true;
  window.inner = {0, 500};  // a zero side is never stored; the position still is
  window.outer = {-30, 40};
  capture_window(window, entry, WindowStateFlags::all());
  EXPECT_EQ(entry, (SavedWindowState{1000, 700, -30, 40, 1, 2, false, true, true, false}));

  // With only kSize given, the new size is taken, while the window's full screen state must not
  // reach the entry.
  window.inner = {1200, 800};
  window.fullscreen = true;
  capture_window(window, entry, *parse_state_flags(WindowStateFlags::kSize));
  EXPECT_EQ(entry, (SavedWindowState{1200, 800, -30, 40, 1, 2, false, true, true, false}));
}

TEST(MeasureTest, TakesOnlyTheAspectsInFlags) {
  RecordingWindow window;
  window.fullscreen = true;
  EXPECT_EQ(measure_window(window, WindowStateFlags::all()),
            (SavedWindowState{1360, 860, 280, 110, 0, 0, false, true, true, true}));
  // The size stays 0x0 and full screen stays false although the window reports otherwise. The true
  // values for visible and decorated come from the empty state, not from the window.
  EXPECT_EQ(measure_window(window, *parse_state_flags(WindowStateFlags::kPosition)),
            (SavedWindowState{0, 0, 280, 110, 0, 0, false, true, true, false}));
  // Measuring may only query the window; any logged setter call would show here.
  EXPECT_TRUE(window.log.empty());
}

// The window reports itself maximized throughout. Decorated is put back before resizable is
// cleared, so each false result has a single cause.
TEST(CaptureTest, ResizeTrackingCountsOnlyDecoratedResizableMaximizedWindows) {
  RecordingWindow window;
  window.maximized = true;
  EXPECT_TRUE(counts_as_maximized(window));
  window.decorated = false;
  EXPECT_FALSE(counts_as_maximized(window));
  window.decorated = true;
  window.resizable = false;
  EXPECT_FALSE(counts_as_maximized(window));
}

}  // namespace
}  // namespace morvella::window_state
