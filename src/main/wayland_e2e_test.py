#!/usr/bin/python3
"""End-to-end test of the program as a native Wayland client of a real compositor.

Starts weston with its headless backend (a 1920 x 1080 output, no screen and no input devices)
and its X server (XWayland) in a scratch runtime folder, and runs the local-page test variant with
both WAYLAND_DISPLAY and DISPLAY set, as in a desktop's Wayland session; the program must choose
the compositor itself, which the answers about positions show. The page reports to a loopback
server and makes the bridge calls the test hands it (the catalogue harness). A compositor without
a seat takes no key or pointer input at all, so there the menu items are activated the way a
screen reader does, through the accessibility interface (AT-SPI). The Quit key itself is typed
under a second weston, whose X11 backend has a keyboard.

The starts of one test share a home, so the window-state file carries over from one start to the
next. Runs under scripts/with-x with Debian's python3, whose GObject bindings give the
accessibility client.
Usage: wayland_e2e_test.py BUILD_DIR
"""
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "bridge", "catalogue", "testing"))
from catalogue_harness import CataloguePage  # noqa: E402
from e2e import read_text, stop, wait_until  # noqa: E402

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
OUTPUT = (1920, 1080)
X_SOCKETS = "/tmp/.X11-unix"
# The catalogue test page's top bar: its colour and height.
BAR = (0xCC, 0xDD, 0xEE)
BAR_HEIGHT = 40
# A busy machine starts a web engine in tens of seconds, not in the usual two.
START_TIMEOUT = 120


# with-x's X server only shows the window of weston's X11 backend; the program gets the
# compositor's displays, and the toolkit's accessibility bridge, which with-x switches off for the
# other tests, stays on.
HOST_DISPLAY = os.environ.pop("DISPLAY", None)
for _name in ("WAYLAND_DISPLAY", "GDK_BACKEND", "NO_AT_BRIDGE"):
    os.environ.pop(_name, None)


def on_host_display(*args):
    env = dict(os.environ, DISPLAY=HOST_DISPLAY)
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=20).stdout.strip()


class Weston:
    """A weston of the test's own, on a socket in a fresh 0700 runtime folder, with its X server
    for X11 clients. Headless by default: one output and no input devices."""

    def __init__(self, backend=("--backend=headless-backend.so", "--width=%d" % OUTPUT[0],
                                "--height=%d" % OUTPUT[1])):
        self.runtime = tempfile.mkdtemp(prefix="morvella-wayland-")  # created 0700
        self.socket = "morvella-%d" % os.getpid()
        self.log = os.path.join(self.runtime, "weston.log")
        # XWayland's socket goes where every X server's does; weston cannot create the folder.
        if not os.path.isdir(X_SOCKETS):
            os.makedirs(X_SOCKETS)
            os.chmod(X_SOCKETS, 0o1777)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime)
        if HOST_DISPLAY and "--backend=x11-backend.so" in backend:
            env["DISPLAY"] = HOST_DISPLAY
        self.process = subprocess.Popen(
            ["weston", *backend, "--socket=" + self.socket, "--idle-time=0", "--no-config",
             "--xwayland", "--log=" + self.log],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        path = os.path.join(self.runtime, self.socket)
        self.x_display = None
        try:
            wait_until(lambda: (os.path.exists(path) and self.listening_x_display())
                       or self.process.poll() is not None, 60, "weston's sockets")
            if self.process.poll() is not None:
                raise AssertionError("weston ended at start: %s" % self.log_text())
        except BaseException:
            self.stop()
            raise

    def listening_x_display(self):
        """The X display weston's XWayland answers on, once it says so in its log."""
        match = re.search(r"xserver listening on display (:\d+)", self.log_text())
        self.x_display = match.group(1) if match else None
        return self.x_display

    def log_text(self):
        return read_text(self.log)

    def client_environment(self):
        """What a desktop's Wayland session gives its programs: both displays."""
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket,
                "DISPLAY": self.x_display}

    def stop(self):
        stop(self.process)
        shutil.rmtree(self.runtime, ignore_errors=True)


class Accessibility:
    """The program's widgets as a screen reader sees them on the session's accessibility bus."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        self.atspi = Atspi

    def application(self, pid, timeout=START_TIMEOUT):
        found = []

        def registered():
            desktop = self.atspi.get_desktop(0)
            desktop.clear_cache()
            for i in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(i)
                if child is not None and self.process_id(child) == pid:
                    found.append(child)
                    return True
            return False
        wait_until(registered, timeout, "the program on the accessibility bus")
        return found[0]

    @staticmethod
    def process_id(node):
        try:
            return node.get_process_id()
        except Exception:  # an application that has just ended
            return None

    def find(self, node, role, name):
        """The first showing node of `role` named `name` under `node`, depth first."""
        try:
            if node.get_role() == role and node.get_name() == name:
                states = node.get_state_set()
                if not states.contains(self.atspi.StateType.DEFUNCT):
                    return node
            for i in range(node.get_child_count()):
                child = node.get_child_at_index(i)
                found = child is not None and self.find(child, role, name)
                if found:
                    return found
        except Exception:  # a node that went away while being read
            return None
        return None

    def menu_item(self, application, name):
        application.clear_cache()
        item = self.find(application, self.atspi.Role.MENU_ITEM, name)
        if not item:
            raise AssertionError("no menu item %r" % name)
        return item

    def click(self, node):
        if not node.do_action(0):
            raise AssertionError("the action of %r was refused" % node.get_name())

    def window(self, application, role, name):
        """A top-level window of the program that is shown, or None."""
        application.clear_cache()
        for i in range(application.get_child_count()):
            child = application.get_child_at_index(i)
            try:
                if (child is not None and child.get_role() == role
                        and child.get_name() == name
                        and child.get_state_set().contains(self.atspi.StateType.SHOWING)):
                    return child
            except Exception:
                continue
        return None


class Run:
    """One start of the local-page variant under the compositor, in the shared home."""

    def __init__(self, test, home):
        self.test = test
        self.page = CataloguePage(BUILD, rows=[], env=test.weston.client_environment())
        self.page.environment["HOME"] = home  # not the harness's fresh one: the file carries over
        self.page.__enter__()
        try:
            self.page.wait_done(timeout=START_TIMEOUT)
            self.app = test.accessibility.application(self.page.program.pid)
        except AssertionError as error:
            status = self.page.program.process.poll()
            message = "%s\nthe program %s; its errors:\n%s" % (
                error, "runs" if status is None else "ended with %d" % status,
                self.page.stderr_text())
            self.close()
            raise AssertionError(message) from None
        except BaseException:
            self.close()
            raise

    def invoke(self, cmd, args=None):
        return self.page.invoke(cmd, args, timeout=60)

    def quit(self):
        """Morvella > Quit Morvella, the item that also carries Control+Q; returns the exit
        status and what the program wrote on standard error."""
        self.test.accessibility.click(
            self.test.accessibility.menu_item(self.app, "Quit Morvella"))
        status = self.page.program.process.wait(timeout=60)
        return status, self.page.stderr_text()

    def close(self):
        self.page.__exit__(None, None, None)


def state_file(home):
    return os.path.join(home, ".config", "com.morvella.desktop", ".window-state.json")


def write_state(home, state):
    os.makedirs(os.path.dirname(state_file(home)), exist_ok=True)
    with open(state_file(home), "w") as f:
        f.write(layout(state))


def layout(state):
    """The file's text for the window `main`: two spaces per level, no final line break."""
    return json.dumps({"main": state}, indent=2)


def saved(home):
    with open(state_file(home)) as f:
        return f.read()


def state(width, height, x, y, prev_x, prev_y, maximized=False):
    return {"width": width, "height": height, "x": x, "y": y, "prev_x": prev_x,
            "prev_y": prev_y, "maximized": maximized, "visible": True, "decorated": True,
            "fullscreen": False}


def program_criticals(errors):
    """The toolkit's critical warnings among `errors` that the program's own process printed."""
    return [line for line in errors.splitlines()
            if "CRITICAL" in line and not line.startswith("(WebKitWebProcess:")]


def skip_without_weston():
    if shutil.which("weston") is None:
        raise unittest.SkipTest("weston is not installed (Debian package weston): the program "
                                "is not tried under a Wayland compositor")


class WaylandTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        skip_without_weston()
        cls.accessibility = Accessibility()
        cls.weston = Weston()

    @classmethod
    def tearDownClass(cls):
        cls.weston.stop()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="morvella-home-")
        self.runs = []

    def tearDown(self):
        for run in self.runs:
            run.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self):
        run = Run(self, self.home)
        self.runs.append(run)
        return run

    def quit(self, run):
        self.assert_no_criticals(run)
        status, errors = run.quit()
        self.assertEqual(status, 0, errors)

    def assert_no_criticals(self, run):
        """No toolkit criticals from the program, although the compositor offers no seat at all.
        The web engine's content process is another program, which prints one of its own there
        that the program cannot reach.
        Read before a menu item is activated through the accessibility interface: activating an
        item of a menu that was never shown makes the toolkit itself complain, which a person's
        key or click never does."""
        self.assertEqual(program_criticals(run.page.stderr_text()), [])

    def wait_maximized(self, run, want):
        wait_until(lambda: run.invoke("plugin:window|is_maximized") == want, 60,
                   "the window %s" % ("maximized" if want else "restored"))

    def assert_positions_unknown(self, run):
        """The compositor tells no client where its window or the pointer is: those answers are
        null, never a made-up position. The one output it describes is listed as it is."""
        for cmd, args in (("plugin:window|outer_position", None),
                          ("plugin:window|inner_position", None),
                          ("plugin:window|cursor_position", None),
                          ("plugin:window|current_monitor", None),
                          ("plugin:window|monitor_from_point", {"x": 100, "y": 100})):
            with self.subTest(cmd=cmd):
                self.assertIsNone(run.invoke(cmd, args))
        monitors = run.invoke("plugin:window|available_monitors")
        self.assertEqual([(m["position"], m["size"]) for m in monitors],
                         [({"x": 0, "y": 0}, {"width": OUTPUT[0], "height": OUTPUT[1]})])

    def test_first_start_shows_the_content_size_and_saves_no_invented_position(self):
        run = self.start()
        self.assertEqual(run.invoke("plugin:app|name"), "Morvella")
        self.assertEqual(run.invoke("plugin:window|inner_size"), {"width": 1360, "height": 860})
        self.assertTrue(run.invoke("plugin:window|is_visible"))
        self.assert_positions_unknown(run)
        self.quit(run)
        # The size is what the compositor gave; a window that never moved keeps the position
        # fields of a state nothing was known of.
        self.assertEqual(saved(self.home), layout(state(1360, 860, 0, 0, 0, 0)))

    def test_position_of_an_earlier_x11_run_survives_and_maximize_is_restored(self):
        earlier = state(1200, 700, 300, 150, 280, 120)
        write_state(self.home, earlier)

        # Start, Quit, start, Quit: the size is applied, the position fields stay as they were.
        for _ in range(2):
            run = self.start()
            self.assertEqual(run.invoke("plugin:window|inner_size"),
                             {"width": 1200, "height": 700})
            self.assertFalse(run.invoke("plugin:window|is_maximized"))
            self.quit(run)
            self.assertEqual(saved(self.home), layout(earlier))

        # Maximized at Quit: the file says so and keeps the normal size and the old position.
        run = self.start()
        run.invoke("plugin:window|internal_toggle_maximize")
        self.wait_maximized(run, True)
        self.quit(run)
        self.assertEqual(saved(self.home), layout(state(1200, 700, 300, 150, 280, 120, True)))

        # The next start maximizes again; restoring it gives back the normal size.
        run = self.start()
        self.wait_maximized(run, True)
        run.invoke("plugin:window|internal_toggle_maximize")
        self.wait_maximized(run, False)
        wait_until(lambda: run.invoke("plugin:window|inner_size") ==
                   {"width": 1200, "height": 700}, 60, "the normal size back")
        self.quit(run)
        self.assertEqual(saved(self.home), layout(earlier))

    def test_about_opens_and_closes(self):
        run = self.start()
        self.assert_no_criticals(run)
        a11y = self.accessibility
        a11y.click(a11y.menu_item(run.app, "About Morvella"))
        panel = []
        wait_until(lambda: panel.append(a11y.window(run.app, a11y.atspi.Role.DIALOG,
                                                    "About Morvella")) or panel[-1], 60,
                   "the About panel")
        close = a11y.find(panel[-1], a11y.atspi.Role.PUSH_BUTTON, "Close")
        self.assertTrue(close, "the About panel has no Close button")
        a11y.click(close)
        wait_until(lambda: a11y.window(run.app, a11y.atspi.Role.DIALOG, "About Morvella")
                   is None, 60, "the About panel to close")
        self.assertIsNone(run.page.program.process.poll())
        status, errors = run.quit()
        self.assertEqual(status, 0, errors)


class WaylandKeyboardTest(unittest.TestCase):
    """A person's keys on Wayland. weston's X11 backend shows its output as a window on with-x's
    X server and turns the key presses that server receives into the keys of a Wayland seat, so
    the program gets them from the compositor like any key typed on a desktop."""

    @classmethod
    def setUpClass(cls):
        skip_without_weston()
        if not HOST_DISPLAY:
            raise unittest.SkipTest("no X server to show weston's X11 backend (run under with-x)")
        cls.accessibility = Accessibility()
        cls.weston = Weston(("--backend=x11-backend.so", "--width=1600", "--height=900"))
        try:
            found = []
            wait_until(lambda: found.append(on_host_display(
                "xdotool", "search", "--onlyvisible", "--class", "^Weston Compositor$"))
                or found[-1], 60, "weston's window")
            cls.output = found[-1].split()[0]
            # Keys typed on the X server go to weston only while its window has the focus. A
            # window manager may not yet take a request made just as the window appeared, so it
            # is asked again until the focus is there.
            wait_until(cls.focus_output, 60, "the focus on weston's window")
        except BaseException:
            cls.weston.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.weston.stop()

    @classmethod
    def focus_output(cls):
        if on_host_display("xdotool", "getwindowfocus") == cls.output:
            return True
        on_host_display("xdotool", "windowactivate", cls.output)
        return False

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="morvella-home-")
        self.run_ = None

    def tearDown(self):
        if self.run_:
            self.run_.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def shown_bar_size(self):
        """The size of the test page's top bar on weston's output, from a screenshot of the X
        server that shows it."""
        shot = os.path.join(self.home, "screen.png")
        on_host_display("import", "-window", "root", shot)
        width = int(subprocess.run(["identify", "-format", "%w", shot], capture_output=True,
                                   text=True, check=True).stdout)
        data = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True,
                              check=True).stdout
        # Pixels of the bar's colour per screen row: the bar's rows hold most of its width (its
        # short label takes the rest of some), while a few pixels of the same colour elsewhere
        # on the desktop do not count.
        rows = collections.Counter(i // 3 // width for i in range(0, len(data), 3)
                                   if data[i:i + 3] == bytes(BAR))
        widest = max(rows.values(), default=0)
        return widest, sum(1 for count in rows.values() if count > widest // 2)

    def wait_focused(self):
        wait_until(lambda: self.run_.invoke("plugin:window|is_focused"), 60,
                   "the program's window to have the keyboard focus")

    def test_the_quit_key(self):
        # The compositor hands the new window its keyboard focus; Control+Q then ends the
        # program through the menu's accelerator, and the state of a first start is saved.
        self.run_ = run = Run(self, self.home)
        self.wait_focused()
        # What the compositor shows: the page's top bar spans the content width of 1360. The
        # window is drawn a little after the page has loaded.
        sizes = []
        wait_until(lambda: sizes.append(self.shown_bar_size()) or
                   sizes[-1] == (1360, BAR_HEIGHT), 60)
        self.assertEqual(sizes[-1], (1360, BAR_HEIGHT))
        on_host_display("xdotool", "key", "ctrl+q")
        status = run.page.program.process.wait(timeout=60)
        errors = run.page.stderr_text()
        self.assertEqual(status, 0, errors)
        self.assertEqual(program_criticals(errors), [])
        self.assertEqual(saved(self.home), layout(state(1360, 860, 0, 0, 0, 0)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
