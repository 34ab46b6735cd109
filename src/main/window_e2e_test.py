#!/usr/bin/env python3
"""End-to-end tests of the program on the real toolkit, observed from outside.

Runs on an X display with a window manager (scripts/with-x). The test variant of the program
loads a page served here on loopback; the page reports its load, its inner size and its title
change back to this server, and the variant writes every hook it sees to an event log.
Usage: window_e2e_test.py BUILD_DIR
"""
import os
import signal
import sys
import tempfile
import unittest

import e2e
from e2e import (PageReports, geometry, program_environment, read_lines, read_text, run,
                 screen_size, wait_until, wm_state, remove_folder)

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
PAGE = b"""<!doctype html><html><head><title>Page title</title></head>
<body style="margin:0;background:#2d6a4f;color:white;font:32px sans-serif">
<h1 style="padding:40px">Morvella test page</h1>
<script>
function report(what) { fetch('/report/' + what, {method: 'POST'}); }
addEventListener('load', () => {
  report('loaded');
  report('size-' + innerWidth + 'x' + innerHeight);
  setTimeout(() => { document.title = 'Changed by the page'; report('titled'); }, 200);
});
addEventListener('resize', () => report('size-' + innerWidth + 'x' + innerHeight));
</script></body></html>"""
# A text field that reports every key press it receives.
KEYS_PAGE = b"""<!doctype html><title>keys</title><body><input id="field" autofocus>
<script>
function report(what) { fetch('/report/' + what, {method: 'POST'}); }
field.addEventListener('keydown', (e) => report('keydown-' + (e.ctrlKey ? 'ctrl-' : '') + e.key));
addEventListener('load', () => { field.focus(); report('loaded'); });
</script></body>"""


def serve():
    """The test page (KEYS_PAGE at /keys) and the reports it posts to /report/WHAT."""
    return PageReports(PAGE, {"/keys": KEYS_PAGE})


class Program(e2e.Program):
    """One run of a variant of the program with its event log."""

    def __init__(self, variant, url, config_home=None):
        """`config_home`, when given, is XDG_CONFIG_HOME's folder inside the fresh home."""
        self.home = tempfile.TemporaryDirectory(prefix="morvella-home-")
        self.log_path = os.path.join(self.home.name, "events.log")
        # A home of its own: no window state or web data of an earlier run is found.
        env = program_environment(HOME=self.home.name, MORVELLA_TEST_PAGE_URL=url,
                                  MORVELLA_TEST_EVENT_LOG=self.log_path)
        self.config_home = os.path.join(self.home.name, config_home or ".config")
        if config_home:
            env["XDG_CONFIG_HOME"] = self.config_home
        super().__init__(os.path.join(BUILD, variant), env)

    def events(self):
        return read_lines(self.log_path)

    def state_file(self):
        return os.path.join(self.config_home, "com.morvella.desktop", ".window-state.json")

    def saved_window_state(self):
        return read_text(self.state_file()) or None

    def files_named(self, name):
        return [os.path.join(root, name) for root, dirs, files in os.walk(self.home.name)
                if name in dirs or name in files]

    def close(self):
        super().close()
        remove_folder(self.home.name)
        self.home.cleanup()


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.reports = serve()
        self.url = self.reports.url("/")
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.close()
        self.reports.stop()

    def start(self, variant="morvella_test_local_page", config_home=None, path=""):
        self.program = Program(variant, self.url + path, config_home)
        window_id = self.program.window()
        self.reports.wait_for(lambda r: r == "loaded")
        return window_id

    def test_geometry_title_and_close(self):
        window_id = self.start()
        # The content area is 1360 x 860 (the page sees it), centred on the screen. The page
        # reports its load and its size in two requests that may arrive in either order.
        self.reports.wait_for(lambda r: r == "size-1360x860")
        x, y, width, height = geometry(window_id)
        screen_width, screen_height = screen_size()
        self.assertEqual(width, 1360)
        menu_bar = height - 860
        self.assertTrue(0 < menu_bar < 60, "menu bar height %d" % menu_bar)
        self.assertLessEqual(abs(x + width / 2 - screen_width / 2), 2)
        self.assertLessEqual(abs(y + height / 2 - screen_height / 2), 30)  # title bar above

        self.reports.wait_for(lambda r: r == "titled")

        # It cannot be made smaller than 1000 x 650.
        run("xdotool", "windowsize", "--sync", window_id, "400", "300")
        wait_until(lambda: geometry(window_id)[2:] == (1000, 650 + menu_bar), 30,
                   "the window at its smallest size")
        self.reports.wait_for(lambda r: r == "size-1000x650")

        # The page's title change does not reach the window: the resize's round trip through
        # the page came after it, so the window has seen it by now.
        self.assertEqual(run("xdotool", "getwindowname", window_id), "Morvella")

        # Closing the window ends the program with status 0, after the full close sequence.
        run("wmctrl", "-i", "-c", window_id)
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)
        events = self.program.events()
        expected_order = [
            "component: initialise null",
            "component: window-ready main",
            "component: ready",
            "callback: ready",
            "listener: close-requested",
            "component: window main close-requested",
            "callback: window main close-requested",
            "component: window main destroyed",
            "callback: window main destroyed",
            "listener: destroyed",
            "component: exit-requested",
            "callback: exit-requested",
            "component: exit",
            "callback: exit",
        ]
        positions = [events.index(e) for e in expected_order]
        self.assertEqual(positions, sorted(positions), events)
        self.assertEqual(events[-2:], ["component: exit", "callback: exit"])
        self.assertEqual(events.count("component: exit"), 1)
        # Resize notifications: component, then callback, then the window's listener.
        resized = [i for i, e in enumerate(events) if "resized 1000x" in e]
        self.assertTrue(resized, events)
        first = events[resized[0]]
        self.assertTrue(first.startswith("component: window main resized"), events)
        self.assertTrue(events[resized[0] + 1].startswith("callback: window main resized"))
        self.assertTrue(events[resized[0] + 2].startswith("listener: resized"))
        self.assertIn("component: page-load started main " + self.url, events)
        self.assertIn("component: page-load finished main " + self.url, events)
        # The window-state component's exit hook wrote the window's last size.
        self.assertIn('"width": 1000', self.program.saved_window_state() or "")

    def test_quit_key_ends_with_status_0_and_window_open(self):
        window_id = self.start()
        run("xdotool", "windowactivate", "--sync", window_id)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)
        events = self.program.events()
        self.assertEqual(events[-2:], ["component: exit", "callback: exit"], events)
        for absent in ("close-requested", "destroyed", "exit-requested"):
            self.assertFalse([e for e in events if absent in e], events)
        # The window was still open at exit, so its state was measured and saved, in
        # ~/.config/com.morvella.desktop, and only there: nothing macOS-like in a Linux home.
        self.assertIn('"width": 1360', self.program.saved_window_state() or "")
        self.assertEqual(self.program.files_named(".window-state.json"),
                         [self.program.state_file()])
        self.assertEqual(self.program.files_named("Library"), [])

    def test_window_state_follows_xdg_config_home(self):
        window_id = self.start(config_home="settings")
        run("xdotool", "windowactivate", "--sync", window_id)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)
        expected = os.path.join(self.program.home.name, "settings", "com.morvella.desktop",
                                ".window-state.json")
        self.assertEqual(self.program.files_named(".window-state.json"), [expected])
        self.assertIn('"width": 1360', self.program.saved_window_state() or "")
        self.assertEqual(self.program.files_named("Library"), [])

    def test_ctrl_f_reaches_the_page_and_f11_toggles_full_screen(self):
        window_id = self.start(path="keys")
        run("xdotool", "windowactivate", "--sync", window_id)
        # Ctrl+F, typed as a person does, reaches the page's field; no menu item claims it.
        run("xdotool", "key", "--clearmodifiers", "ctrl+f")
        self.reports.wait_for(lambda r: r == "keydown-ctrl-f")
        run("xdotool", "key", "--clearmodifiers", "ctrl+g", "k")
        self.reports.wait_for(lambda r: r == "keydown-ctrl-g")
        self.reports.wait_for(lambda r: r == "keydown-k")
        self.assertNotIn("_NET_WM_STATE_FULLSCREEN", wm_state(window_id))
        # F11 is the full-screen item's key: on, and off again.
        run("xdotool", "key", "F11")
        self.assertTrue(wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" in wm_state(window_id)))
        width, height = screen_size()
        self.assertTrue(wait_until(lambda: geometry(window_id) == (0, 0, width, height)),
                        geometry(window_id))
        run("xdotool", "key", "F11")
        self.assertTrue(
            wait_until(lambda: "_NET_WM_STATE_FULLSCREEN" not in wm_state(window_id)))
        self.assertTrue(wait_until(lambda: geometry(window_id)[2] == 1360), geometry(window_id))
        # The menus keep their other keys: Ctrl+Q still quits.
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)
        self.assertIn('"fullscreen": false', self.program.saved_window_state() or "")

    def test_sigterm_ends_with_status_0(self):
        self.start()
        self.program.process.send_signal(signal.SIGTERM)
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)
        self.assertEqual(self.program.events()[-2:], ["component: exit", "callback: exit"])

    def test_window_creation_failure_ends_with_101(self):
        self.program = Program("morvella_test_bad_label", self.url)
        status, errors = self.program.wait()
        self.assertEqual(status, 101)
        self.assertEqual(
            errors,
            "Failed to setup app: Window labels must only include alphanumeric characters, "
            "`-`, `/`, `:` and `_`.\n")
        events = self.program.events()
        self.assertNotIn("component: exit", events)
        self.assertNotIn("component: ready", events)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
