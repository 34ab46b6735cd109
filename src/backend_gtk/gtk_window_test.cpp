// End-to-end tests of GTK windows and the loop under a window manager: size, centring,
// minimum size, title, close requests, menu accelerators, posting from other threads and
// failures inside callbacks.

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

// Exercises the application object, its windows and its loop from the outside, then compares what
// they reported. The work starts in the callback handed to the loop, results go into locals
// declared before it, and most expectations run once the loop has returned. Desktop tools such as
// xdotool and wmctrl play the user. They are mostly started through `in_background`, whose
// callback receives the tool's output and carries the test on. A test that runs the loop has to
// end it, usually with `app().exit(0)` from the last step of its chain.
native::MenuNode node(native::MenuNode::Kind kind, std::string id, std::string text) {
  native::MenuNode n;
  n.kind = kind;
  n.id = std::move(id);
  n.text = std::move(text);
  return n;
}

// One File submenu with two kinds of entry: `custom` has an id and a key but no action, so
// choosing it is reported through `menu_activated`, while the close entry carries a standard
// action and reaches the window as `close_requested`.
native::MenuBar test_menu() {
  using Kind = native::MenuNode::Kind;
  native::MenuNode custom = node(Kind::Item, "custom", "Custom");
  // `command` means Control on this backend: the tests press ctrl+k for this entry and ctrl+w for
  // the close entry.
  custom.key = native::KeyEquivalent{.key = 'k', .command = true};
  native::MenuNode close = node(Kind::Item, "2", "Close Window");
  close.action = native::StandardAction::CloseWindow;
  close.key = native::KeyEquivalent{.key = 'w', .command = true};
  native::MenuNode file = node(Kind::Submenu, "1", "File");
  file.children = {custom, node(Kind::Separator, "3", ""), close};
  native::MenuBar bar;
  bar.submenus = {file};
  return bar;
}

TEST(GtkWindow, OpensCentredAtItsContentSizeAndKeepsItsMinimumAndTitle) {
  ASSERT_TRUE(app().set_menu(test_menu()));
  // Window and view are held outside the callback because it returns while the loop is still
  // running, and later callbacks use both.
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  std::vector<native::PhysicalSize> resizes;
  native::PhysicalSize mapped_size, view_size, after_shrink;
  native::PhysicalPosition position;
  native::PhysicalSize outer;
  std::string title_after_page, x_title;
  std::optional<native::Monitor> monitor;

  run_loop([&] {
    native::WindowOptions options;
    options.title = "Morvella Size";
    options.inner_size = {1360, 860};
    options.min_inner_size = native::LogicalSize{1000, 650};
    options.center = true;
    window = std::move(*app().create_window(options));
    native::WebViewOptions web;
    web.url = "app://main/";
    web.scheme_handlers["app"] = [](native::SchemeRequest, native::SchemeResponder respond) {
      // The page changes its own title first and posts 100 ms later, so a page title that leaked
      // into the window would be there by the time the message handler reads `title()`.
      std::string page =
          "<script>document.title = 'Page title';"
          "setTimeout(() => window.ipc.postMessage('titled'), 100)</script>";
      respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
    };
    view = std::move(*app().create_web_view(*window, web));
    native::WindowCallbacks callbacks;
    callbacks.resized = [&](native::PhysicalSize size) { resizes.push_back(size); };
    window->set_callbacks(callbacks);
    native::WebViewCallbacks web_callbacks;
    // The message proves that the page has loaded and run, so the sizes and position are sampled
    // here and not right after creation.
    web_callbacks.script_message = [&](const native::ScriptMessage&) {
      mapped_size = window->inner_size();
      view_size = view->size();
      position = window->outer_position();
      outer = window->outer_size();
      monitor = window->current_monitor();
      title_after_page = window->title();
      // Try to shrink below the minimum from outside, through the window manager.
      std::string id = window_id("Morvella Size");
      // 400 by 300 lies below the 1000 by 650 minimum. The pause gives the window manager time to
      // act before the size is read, and the tool's output ends in a newline, which the expected
      // title includes.
      in_background("xdotool windowsize " + id + " 400 300; sleep 0.5; xdotool getwindowname " + id,
                    [&](std::string name) {
                      x_title = name;
                      after_shrink = window->inner_size();
                      app().exit(0);
                    });
    };
    view->set_callbacks(web_callbacks);
  });

  EXPECT_EQ(mapped_size, (native::PhysicalSize{1360, 860}));
  EXPECT_EQ(view_size, (native::PhysicalSize{1360, 860}));
  ASSERT_TRUE(monitor);
  // The frame is centred on the monitor's work area.
  int centre_x = position.x + static_cast<int>(outer.width) / 2;
  int centre_y = position.y + static_cast<int>(outer.height) / 2;
  // The tolerance of 1 absorbs the integer halving above: an outer width of 1361 gives 680 where
  // the exact half is 680.5. On a work area 1920 wide starting at 0, a frame 1360 wide has to sit
  // at x 280, since 280 + 680 = 960.
  EXPECT_NEAR(centre_x, monitor->work_position.x + monitor->work_size.width / 2.0, 1);
  EXPECT_NEAR(centre_y, monitor->work_position.y + monitor->work_size.height / 2.0, 1);
  EXPECT_GT(outer.height, 860u);  // title bar and menu bar
  EXPECT_GE(after_shrink.width, 1000u);
  EXPECT_GE(after_shrink.height, 650u);
  EXPECT_EQ(title_after_page, "Morvella Size");
  EXPECT_EQ(x_title, "Morvella Size\n");
  ASSERT_FALSE(resizes.empty());
  // Only the first report is compared, because the shrink attempt may add further ones.
  EXPECT_EQ(resizes.front(), (native::PhysicalSize{1360, 860}));
}

// Each event triggers the next: focus sends the window manager's close, the first request sends
// Control+W, the second leads to `close()`, and `destroyed` ends the loop.
TEST(GtkWindow, CloseRequestsOnlyAskAndCloseDestroysFromTheLoop) {
  ASSERT_TRUE(app().set_menu(test_menu()));
  std::unique_ptr<native::Window> window;
  std::vector<std::string> events;
  bool visible_after_requests = false;
  int close_requests = 0;
  run_loop([&] {
    native::WindowOptions options;
    options.title = "Morvella Close";
    window = std::move(*app().create_window(options));
    native::WindowCallbacks callbacks;
    callbacks.close_requested = [&] {
      events.push_back("close requested");
      if (++close_requests == 1) {
        // The window manager's close and Control+W each ask; the window stays.
        in_background("xdotool key ctrl+w", [](auto) {});
      } else {
        // The pause gives a window that closed by itself on a request time to vanish before its
        // visibility is sampled.
        in_background("sleep 0.3", [&](auto) {
          visible_after_requests = window->is_visible();
          window->close();
          // Recorded straight after the call, so a `destroyed` callback run from inside `close()`
          // would land before this entry and break the expected order.
          events.push_back("close() returned");
        });
      }
    };
    callbacks.destroyed = [&] {
      events.push_back("destroyed");
      app().exit(0);
    };
    callbacks.focus_changed = [&](bool focused) {
      // Focus can be reported again later; the check on `events` lets only the first report start
      // the chain.
      if (focused && events.empty()) {
        events.push_back("focused");
        in_background("wmctrl -c 'Morvella Close'", [](auto) {});
      }
    };
    window->set_callbacks(callbacks);
  });
  EXPECT_TRUE(visible_after_requests);
  EXPECT_EQ(events, (std::vector<std::string>{"focused", "close requested", "close requested",
                                              "close() returned", "destroyed"}));
  // The native window is gone by now, but the object is still owned here and must still answer.
  EXPECT_FALSE(window->is_visible());
}

TEST(GtkWindow, CustomMenuItemsReportTheirIdThroughTheirAcceleratorOverTheWebView) {
  ASSERT_TRUE(app().set_menu(test_menu()));
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  std::vector<std::string> activated;
  native::ApplicationCallbacks callbacks;
  callbacks.menu_activated = [&](const std::string& id) {
    activated.push_back(id);
    app().exit(0);
  };
  callbacks.launched = [&] {
    native::WindowOptions options;
    options.title = "Morvella Menu";
    window = std::move(*app().create_window(options));
    native::WebViewOptions web;
    web.url = "app://main/";
    web.scheme_handlers["app"] = [](native::SchemeRequest, native::SchemeResponder respond) {
      // The focused text field makes the web view a real competitor for the key press, and waiting
      // for `load` keeps the key from being sent too early.
      std::string page =
          "<input id=i autofocus><script>"
          "window.addEventListener('load', () => window.ipc.postMessage('loaded'))"
          "</script>";
      respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
    };
    view = std::move(*app().create_web_view(*window, web));
    native::WebViewCallbacks web_callbacks;
    // The key goes to the focused web view's window; the accelerator wins over the page.
    web_callbacks.script_message = [&](const native::ScriptMessage&) {
      in_background("xdotool key ctrl+k", [](auto) {});
    };
    view->set_callbacks(web_callbacks);
  };
  run_loop(std::move(callbacks));
  EXPECT_EQ(activated, std::vector<std::string>{"custom"});
}

// State changes arrive asynchronously, so each step polls until the previous request has taken
// effect before it makes the next one. A predicate returns true once its step is done.
TEST(GtkWindow, MaximizeFullScreenAndMinimizeAreTracked) {
  std::unique_ptr<native::Window> window;
  std::vector<std::string> states;
  // Appends a suffix for each state that is set, so a leftover state shows up in the text: full
  // screen while still maximized would give "full screen max full".
  auto record = [&](const char* step) {
    states.push_back(std::string(step) + (window->is_maximized() ? " max" : "") +
                     (window->is_fullscreen() ? " full" : "") +
                     (window->is_minimized() ? " min" : ""));
  };
  run_loop([&] {
    native::WindowOptions options;
    options.title = "Morvella States";
    window = std::move(*app().create_window(options));
    window->set_maximized(true);
    poll_until([&] {
      if (!window->is_maximized()) return false;
      record("maximized");
      // Both requests are made back to back; the next poll waits until the first has ended and the
      // second has begun.
      window->set_maximized(false);
      window->set_fullscreen(true);
      poll_until([&] {
        if (window->is_maximized() || !window->is_fullscreen()) return false;
        record("full screen");
        window->set_fullscreen(false);
        poll_until([&] {
          if (window->is_fullscreen()) return false;
          window->set_minimized(true);
          poll_until([&] {
            if (!window->is_minimized()) return false;
            record("minimized");
            app().exit(0);
            return true;
          });
          return true;
        });
        return true;
      });
      return true;
    });
  });
  EXPECT_EQ(states,
            (std::vector<std::string>{"maximized max", "full screen full", "minimized min"}));
}

TEST(GtkWindow, TheAboutPanelShowsTheProgramName) {
  std::string found;
  run_loop([&] {
    native::AboutMetadata about;
    about.name = "Morvella";
    about.version = "1.0.0";
    app().show_about(about);
    // The search prints the ids of matching windows, so empty output means no window has exactly
    // this title.
    in_background("sleep 0.5; xdotool search --name '^About Morvella$'", [&](std::string out) {
      found = out;
      app().exit(0);
    });
  });
  EXPECT_FALSE(found.empty());
}

TEST(GtkLoop, PostsFromOtherThreadsRunInOrderAndFailAfterTheLoopStops) {
  constexpr int kPerThread = 2000;
  std::vector<int> seen_a, seen_b;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  run_loop([&] {
    EXPECT_TRUE(app().is_main_thread());
    // Each thread fills its own vector, which shows the order per thread without assuming how the
    // two interleave.
    for (auto* seen : {&seen_a, &seen_b}) {
      threads.emplace_back([seen, &done] {
        EXPECT_FALSE(app().is_main_thread());
        for (int i = 0; i < kPerThread; ++i) {
          ASSERT_TRUE(app().post([seen, i] { seen->push_back(i); }));
        }
        // Posted after the thread's 2000 numbers, so it runs after them. The second such task
        // therefore finds all 4000 done and may stop the loop.
        app().post([&done] {
          if (++done == 2) app().exit(0);
        });
      });
    }
  });
  for (auto& t : threads) t.join();
  std::vector<int> expected(kPerThread);
  for (int i = 0; i < kPerThread; ++i) expected[i] = i;
  EXPECT_EQ(seen_a, expected);
  EXPECT_EQ(seen_b, expected);
  EXPECT_FALSE(app().post([] {}));
}

TEST(GtkLoop, TurnsAreCounted) {
  // Tasks posted together run in one turn; a task they post runs in a later one.
  std::uint64_t launched = 0, first = 0, second = 0, later = 0;
  run_loop([&] {
    launched = app().loop_turn();
    // Two reads within one callback belong to the same turn and must agree.
    EXPECT_EQ(app().loop_turn(), launched);
    app().post([&] { first = app().loop_turn(); });
    app().post([&] {
      second = app().loop_turn();
      app().post([&] {
        later = app().loop_turn();
        app().exit(0);
      });
    });
  });
  EXPECT_NE(launched, 0u);
  EXPECT_NE(first, launched);
  EXPECT_EQ(second, first);
  EXPECT_NE(later, first);
}

TEST(GtkLoop, DelayedTasksRunAfterTheirPauseUnlessCancelledAndAreDroppedWithTheLoop) {
  using std::chrono::milliseconds;
  using Clock = std::chrono::steady_clock;
  std::vector<std::string> ran;
  Clock::duration waited{};
  auto stranded = std::make_shared<int>(0);
  // Watches the waiting task's captured value without keeping it alive.
  std::weak_ptr<int> stranded_watch = stranded;
  run_loop([&] {
    auto started = Clock::now();
    ASSERT_TRUE(app().post_delayed(milliseconds(20), [&] { ran.push_back("sooner"); }));
    // `started` is captured by value because the enclosing callback has returned when this task
    // runs.
    ASSERT_TRUE(app().post_delayed(milliseconds(60), [&, started] {
      ran.push_back("later");
      waited = Clock::now() - started;
      app().exit(0);
    }));
    // With the shortest delay of all, this task would run first if cancelling had no effect.
    auto cancelled = app().post_delayed(milliseconds(1), [&] { ran.push_back("cancelled"); });
    ASSERT_TRUE(cancelled);
    app().cancel_delayed(*cancelled);
    app().cancel_delayed(*cancelled);  // once gone, cancelling again does nothing
    // Moving leaves the task as the only owner; a copy kept outside would stop the weak pointer
    // from expiring when the loop drops the task.
    ASSERT_TRUE(app().post_delayed(std::chrono::hours(1), [stranded = std::move(stranded)] {}));
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"sooner", "later"}));
  // Only a lower bound is checked, since a busy machine may run the task late.
  EXPECT_GE(waited, milliseconds(60));
  EXPECT_TRUE(stranded_watch.expired());  // the task still waiting went with the loop
  EXPECT_FALSE(app().post_delayed(milliseconds(1), [] {}));
}

// Nothing here calls `exit`: the exception itself has to end the loop, come out of `run` and keep
// the task queued behind it from running.
TEST(GtkLoop, AnExceptionInACallbackStopsTheLoopAndLeavesRun) {
  native::ApplicationCallbacks callbacks;
  bool later_ran = false;
  callbacks.launched = [&] {
    app().post([&] { throw std::runtime_error("boom"); });
    app().post([&] { later_ran = true; });
  };
  try {
    app().run(std::move(callbacks));
    ADD_FAILURE() << "run returned normally";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
  EXPECT_FALSE(later_ran);
}

// Needs a display with a single unscaled 1920 by 1080 monitor, and reads it without running the
// loop.
TEST(GtkDisplay, MonitorsDescribeTheScreen) {
  auto monitors = app().monitors();
  ASSERT_EQ(monitors.size(), 1u);
  auto primary = app().primary_monitor();
  ASSERT_TRUE(primary);
  EXPECT_EQ(*primary, monitors[0]);
  EXPECT_EQ(primary->position, (native::PhysicalPosition{0, 0}));
  EXPECT_EQ(primary->size, (native::PhysicalSize{1920, 1080}));
  EXPECT_EQ(primary->scale_factor, 1.0);
  shell("xdotool mousemove 123 456");
  EXPECT_EQ(app().cursor_position(), (native::PhysicalPosition{123, 456}));
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
