// A small program for the Quit-path tests: opens a window with a Quit item (Control+Q), prints
// "ready" once the window has focus, and "will_terminate" from the exit steps.

#include <cstdio>

#include "native/application.hpp"

using namespace morvella::native;

int main() {
  auto app = create_application();
  MenuNode quit;
  quit.id = "quit";
  quit.text = "Quit Probe";
  quit.action = StandardAction::Quit;
  quit.key = KeyEquivalent{.key = 'q', .command = true};
  MenuNode submenu;
  submenu.kind = MenuNode::Kind::Submenu;
  submenu.id = "app";
  submenu.text = "Probe";
  submenu.children = {quit};
  MenuBar bar;
  bar.submenus = {submenu};
  if (!app->set_menu(bar)) return 3;

  std::unique_ptr<Window> window;
  int terminations = 0;
  ApplicationCallbacks callbacks;
  callbacks.launched = [&] {
    WindowOptions options;
    options.title = "Quit Probe";
    window = std::move(*app->create_window(options));
    WindowCallbacks window_callbacks;
    window_callbacks.focus_changed = [](bool focused) {
      if (focused) {
        std::printf("ready\n");
        std::fflush(stdout);
      }
    };
    window_callbacks.close_requested = [] { std::printf("close_requested\n"); };
    window->set_callbacks(window_callbacks);
  };
  callbacks.will_terminate = [&] {
    // Buffered on purpose: the backend flushes before the process ends.
    std::printf("will_terminate %d window_open=%d\n", ++terminations, window->is_visible());
  };
  int code = app->run(std::move(callbacks));
  std::printf("run returned %d\n", code);
  return 7;  // the Quit path never gets here
}
