#!/usr/bin/env python3
"""End-to-end tests of the program on the real toolkit, observed from outside.

Runs on an X display with a window manager (scripts/with-x). The test variant of the program
loads a page served here on loopback; the page reports its load, its inner size and its title
change back to this server, and the variant writes every hook it sees to an event log.
Usage: window_e2e_test.py BUILD_DIR
"""
import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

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


class Reports:
    def __init__(self):
        self.lock = threading.Lock()
        self.items = []

    def add(self, item):
        with self.lock:
            self.items.append(item)

    def wait_for(self, predicate, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                for item in self.items:
                    if predicate(item):
                        return item
            time.sleep(0.05)
        raise AssertionError("no report matched; got %r" % self.items)


def serve(reports):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            page = KEYS_PAGE if self.path == "/keys" else PAGE
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(page)))
            self.end_headers()
            self.wfile.write(page)

        def do_POST(self):
            if self.path.startswith("/report/"):
                reports.add(self.path[len("/report/"):])
            self.send_response(204)
            self.end_headers()

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout.strip()


class Program:
    """One run of a variant of the program with its event log."""

    def __init__(self, variant, url, config_home=None):
        """`config_home`, when given, is XDG_CONFIG_HOME's folder inside the fresh home."""
        self.home = tempfile.TemporaryDirectory(prefix="morvella-home-")
        self.log_path = os.path.join(self.home.name, "events.log")
        # A home of its own: no window state or web data of an earlier run is found.
        env = dict(os.environ, HOME=self.home.name, MORVELLA_TEST_PAGE_URL=url,
                   MORVELLA_TEST_EVENT_LOG=self.log_path)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            env.pop(name, None)
        self.config_home = os.path.join(self.home.name, config_home or ".config")
        if config_home:
            env["XDG_CONFIG_HOME"] = self.config_home
        self.process = subprocess.Popen([os.path.join(BUILD, variant)], env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def window(self, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid))
            if ids:
                return ids.split()[0]
            if self.process.poll() is not None:
                raise AssertionError("program ended early: %s" % self.process.stderr.read())
            time.sleep(0.1)
        raise AssertionError("no window appeared")

    def wait(self, timeout=20):
        status = self.process.wait(timeout=timeout)
        return status, self.process.stderr.read()

    def events(self):
        try:
            with open(self.log_path) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def state_file(self):
        return os.path.join(self.config_home, "com.morvella.desktop", ".window-state.json")

    def saved_window_state(self):
        try:
            with open(self.state_file()) as f:
                return f.read()
        except FileNotFoundError:
            return None

    def files_named(self, name):
        return [os.path.join(root, name) for root, dirs, files in os.walk(self.home.name)
                if name in dirs or name in files]

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()
        self.home.cleanup()


def geometry(window_id):
    info = run("xwininfo", "-id", window_id)
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def wm_state(window_id):
    return run("xprop", "-id", window_id, "_NET_WM_STATE")


def wait_until(predicate, timeout=30, what=None):
    """Polls `predicate` until it holds. The deadline only bounds a failure: past it, returns
    False, or fails naming `what` when given."""
    deadline = time.time() + timeout
    while True:
        if predicate():
            return True
        if time.time() >= deadline:
            if what is not None:
                raise AssertionError("timed out after %gs waiting for %s" % (timeout, what))
            return False
        time.sleep(0.05)


def popup_menus(pid):
    """The program's shown pop-up menus (a menu bar's menu or a context menu)."""
    ids = run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split()
    return [i for i in ids if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in
            run("xprop", "-id", i, "_NET_WM_WINDOW_TYPE")]


def screen_size():
    match = re.search(r"dimensions:\s+(\d+)x(\d+)", run("xdpyinfo"))
    return int(match.group(1)), int(match.group(2))


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.reports = Reports()
        self.server = serve(self.reports)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.close()
        self.server.shutdown()
        self.server.server_close()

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
