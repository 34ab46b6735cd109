// Physical pixels are GTK logical pixels × the window's scale factor (run with GDK_SCALE=2).

#include <cstdlib>

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

TEST(GtkScale, SizesAndPositionsAreLogicalTimesTheScaleFactor) {
  // Every expected number below assumes a factor of 2, so a run without that setting stops here,
  // before a window is created.
  ASSERT_STREQ(getenv("GDK_SCALE"), "2");
  // Declared outside the launch callback so that both outlive the loop and can be queried after
  // it. The view comes second and is therefore destroyed first, while its window still exists.
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  std::vector<native::PhysicalSize> resizes;
  std::string ratio;
  run_loop([&] {
    native::WindowOptions options;
    options.title = "Morvella Scale";
    options.inner_size = {400, 300};
    options.position = native::LogicalPosition{100, 50};
    window = std::move(*app().create_window(options));
    native::WebViewOptions web;
    web.url = "app://main/";
    web.scheme_handlers["app"] = [](native::SchemeRequest, native::SchemeResponder respond) {
      std::string page = "<script>window.ipc.postMessage(String(devicePixelRatio))</script>";
      respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
    };
    view = std::move(*app().create_web_view(*window, web));
    native::WebViewCallbacks callbacks;
    callbacks.script_message = [&](const native::ScriptMessage& m) {
      ratio = m.body;
      window->set_inner_size({1000, 700});  // physical: 500 × 350 logical
      // The half second gives the resize time to reach the window and the view before the loop
      // ends and their sizes are read.
      in_background("sleep 0.5", [](auto) { app().exit(0); });
    };
    // Set in the same callback that starts the load, before control returns to the loop, so the
    // page's message finds its handler.
    view->set_callbacks(callbacks);
    native::WindowCallbacks window_callbacks;
    window_callbacks.resized = [&](native::PhysicalSize size) { resizes.push_back(size); };
    window->set_callbacks(window_callbacks);
  });
  EXPECT_EQ(ratio, "2");
  EXPECT_EQ(window->scale_factor(), 2.0);
  ASSERT_FALSE(resizes.empty());
  // The creation options are logical: 400 × 300 at factor 2 is reported as 800 × 600.
  EXPECT_EQ(resizes.front(), (native::PhysicalSize{800, 600}));
  EXPECT_EQ(resizes.back(), (native::PhysicalSize{1000, 700}));
  EXPECT_EQ(view->size(), (native::PhysicalSize{1000, 700}));
  EXPECT_EQ(window->outer_position(), (native::PhysicalPosition{200, 100}));
  auto monitor = app().primary_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_EQ(monitor->scale_factor, 2.0);
  // Physical too: at factor 2 this screen is 960 × 540 logical pixels.
  EXPECT_EQ(monitor->size, (native::PhysicalSize{1920, 1080}));
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
