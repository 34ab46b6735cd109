// Drags over the web view become window drag-drop events, and the engine never receives the
// drop (the page does not navigate to the dropped file). The drag comes from a real GTK drag
// source in another window, moved with the X test extension.

#include <gtk/gtk.h>

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

// Answers the drag source's request for data when the target asks for it. The array ends in a null
// pointer because GTK reads it up to that terminator, and it may live on the stack because GTK
// serialises the URIs into the selection before returning. The escaped space must come back
// decoded in the reported path.
void provide_uris(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  const char* uris[] = {"file:///tmp/dropped%20file.txt", nullptr};
  gtk_selection_data_set_uris(data, const_cast<char**>(uris));
}

// The window asks for x 20 to 220 and y 20 to 140, so the pointer press at (100, 60) lands on the
// button that fills it. The caller destroys the returned window.
GtkWidget* make_drag_source() {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Drag Source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  gtk_window_move(GTK_WINDOW(window), 20, 20);
  GtkWidget* button = gtk_button_new_with_label("drag me");
  gtk_container_add(GTK_CONTAINER(window), button);
  GtkTargetEntry target{const_cast<char*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(button, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(button, "drag-data-get", G_CALLBACK(provide_uris), nullptr);
  gtk_widget_show_all(window);
  return window;
}

TEST(GtkDragDrop, DropsOnTheWebViewAreReportedAndNeverReachThePage) {
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  std::vector<native::DragDropEvent> events;
  std::vector<std::string> messages;
  GtkWidget* source = nullptr;
  run_loop(
      [&] {
        source = make_drag_source();
        native::WindowOptions options;
        options.title = "Drop Target";
        options.inner_size = {600, 400};
        // Keeps the target clear of the source window: at 600 by 400 it spans x 400 to 1000 and y
        // 200 to 600, which contains the release point (540, 320).
        options.position = native::LogicalPosition{400, 200};
        window = std::move(*app().create_window(options));
        native::WebViewOptions web;
        web.url = "app://main/";
        web.scheme_handlers["app"] = [](native::SchemeRequest, native::SchemeResponder respond) {
          std::string page =
              "<body style='height:100vh'><script>"
              "for (const t of ['dragenter', 'dragover', 'drop'])"
              "  document.addEventListener(t, () => window.ipc.postMessage('page saw ' + t));"
              "window.addEventListener('load', () => window.ipc.postMessage('loaded'));"
              "</script></body>";
          respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
        };
        view = std::move(*app().create_web_view(*window, web));
        native::WebViewCallbacks web_callbacks;
        web_callbacks.script_message = [&](const native::ScriptMessage& m) {
          messages.push_back(m.body);
          // The drag waits for the page's load event, so its listeners are already in place and
          // their silence means something. The first 10-pixel move after the press passes GTK's
          // default drag threshold of 8, and the final sleep leaves time for a late page message
          // or navigation to show up before the loop exits.
          if (m.body != "loaded") return;
          // From the source button to the middle of the web view, then release.
          in_background(
              "xdotool mousemove 100 60 sleep 0.2 mousedown 1 sleep 0.2 mousemove 110 70 "
              "sleep 0.2 mousemove 500 300 sleep 0.3 mousemove 520 310 sleep 0.3 "
              "mousemove 540 320 sleep 0.3 mouseup 1; sleep 1",
              [&](auto) { app().exit(0); });
        };
        view->set_callbacks(web_callbacks);
        native::WindowCallbacks callbacks;
        callbacks.drag_drop = [&](const native::DragDropEvent& e) { events.push_back(e); };
        window->set_callbacks(callbacks);
      },
      30);
  if (source) gtk_widget_destroy(source);

  // Enter and Drop must be separate events, and front() and back() need a non-empty vector.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front().phase, native::DragDropPhase::Enter);
  EXPECT_EQ(events.front().paths, std::vector<std::string>{"/tmp/dropped file.txt"});
  const native::DragDropEvent& drop = events.back();
  EXPECT_EQ(drop.phase, native::DragDropPhase::Drop);
  EXPECT_EQ(drop.paths, std::vector<std::string>{"/tmp/dropped file.txt"});
  // Relative to the web view, which sits below the window's (empty) menu bar.
  EXPECT_NEAR(drop.position.x, 540 - window->inner_position().x, 2);
  EXPECT_NEAR(drop.position.y, 320 - window->inner_position().y, 2);
  // Checks only what lies between first and last: with five events, indices 1 to 3.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].phase, native::DragDropPhase::Over);
  }
  // A drag event reaching the page would have added a "page saw" entry here.
  EXPECT_EQ(messages, std::vector<std::string>{"loaded"});
  EXPECT_EQ(view->url(), "app://main/");
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
