#!/usr/bin/env python3
"""End-to-end tests of starting Morvella while it already runs, on the real program.

Runs on an X display with a window manager (scripts/with-x). Every test starts the session
buses it needs itself (one per user, or one that two users share), so it depends on no bus of
the machine; the shipped program is started as a person starts it, with no variables of its own.
The tests that give a second user a window switch uids, so they need root.
Usage: single_instance_e2e_test.py BUILD_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import e2e
from e2e import geometry, run, wait_until, windows_of, wm_state

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
PROGRAM = os.path.abspath(os.path.join(BUILD, "morvella"))
APP_ID = "com.morvella.desktop"
NOBODY = 65534


def as_user(uid):
    """The command prefix that runs a program as `uid` (nothing for this process's own)."""
    if uid is None:
        return []
    return ["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]


def private_dir(uid=None):
    path = tempfile.mkdtemp(prefix="morvella-single-")
    if uid is not None:
        os.chown(path, uid, uid)
    return path


# A bus that every user may connect to and use; session buses admit only their own user.
SHARED_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Bus:
    """A session bus of the test's own, run as `uid`, or shared by every user."""

    def __init__(self, uid=None, shared=False):
        self.dir = private_dir(uid)
        os.chmod(self.dir, 0o755 if shared else 0o700)
        socket_path = os.path.join(self.dir, "bus")
        if shared:
            config = os.path.join(self.dir, "bus.conf")
            with open(config, "w") as f:
                f.write(SHARED_BUS_CONFIG % socket_path)
            args = ["dbus-daemon", "--config-file=" + config]
        else:
            args = ["dbus-daemon", "--session", "--address=unix:path=" + socket_path]
        self.process = subprocess.Popen(as_user(uid) + args + ["--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        self.address = self.process.stdout.readline().strip()  # printed once it listens
        assert self.address, "the bus did not start"
        if shared:
            os.chmod(socket_path, 0o777)

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)


class Morvella(e2e.Program):
    """One start of the shipped program by a user with a home and a session bus (or none)."""

    def __init__(self, home, bus=None, uid=None, program=PROGRAM, **variables):
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "MORVELLA_", "DESKTOP_STARTUP_ID"))}
        env.update(HOME=home, NO_AT_BRIDGE="1", **variables)
        if bus:
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.address
        self.started = time.monotonic()
        super().__init__(as_user(uid) + [program], env)

    def windows(self):
        return windows_of(self.pid)

    def wait(self, timeout=20):
        """The exit status, the seconds since the start, and what went to standard error."""
        status, errors = super().wait(timeout)
        return status, time.monotonic() - self.started, errors

    def kill(self):
        self.close()


def morvella_windows():
    return run("xdotool", "search", "--onlyvisible", "--name", "^Morvella$").split()


def minimized(window_id):
    return "_NET_WM_STATE_HIDDEN" in wm_state(window_id)


def active_window():
    return run("xdotool", "getactivewindow")


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.cleanups = []

    def tearDown(self):
        for cleanup in reversed(self.cleanups):
            cleanup()

    def home(self, uid=None):
        path = private_dir(uid)
        self.addCleanup(shutil.rmtree, path, True)
        return path

    def bus(self, **kwargs):
        bus = Bus(**kwargs)
        self.cleanups.append(bus.close)
        return bus

    def start(self, home, bus=None, uid=None, **kwargs):
        program = Morvella(home, bus, uid, **kwargs)
        self.cleanups.append(program.kill)
        return program

    def minimize(self, window_id):
        """Minimises until the window stays minimised: in its first moments the window may still
        take the focus it asked for at start-up, which un-minimises it once more."""
        for _ in range(10):
            run("xdotool", "windowminimize", "--sync", window_id)
            if (wait_until(lambda: minimized(window_id), 5)
                    and not wait_until(lambda: not minimized(window_id), 1)):
                return
        self.fail("the window does not stay minimised")

    def assert_handed_over(self, program):
        """The start ended without a window, answered by the running copy: one that did not
        answer in time would have made it open a window and say so on standard error."""
        status, _, errors = program.wait()
        self.assertEqual((status, errors), (0, ""))

    def assert_presented(self, window_id):
        self.assertTrue(wait_until(lambda: active_window() == window_id),
                        "active window %s, not %s" % (active_window(), window_id))
        self.assertFalse(minimized(window_id))
        self.assertIn("IsViewable", run("xwininfo", "-id", window_id))

    def test_a_second_start_shows_the_running_window_and_ends(self):
        bus = self.bus()
        home = self.home()
        # The user left the window with a layout of their own.
        state_file = os.path.join(home, ".config", APP_ID, ".window-state.json")
        os.makedirs(os.path.dirname(state_file))
        layout = {"width": 1200, "height": 700, "x": 150, "y": 100, "prev_x": 150, "prev_y": 100,
                  "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        with open(state_file, "w") as f:
            json.dump({"main": layout}, f)
        first = self.start(home, bus)
        window_id = first.window()
        self.assertTrue(wait_until(lambda: geometry(window_id)[2] == 1200))
        self.minimize(window_id)

        self.assert_handed_over(self.start(home, bus))
        self.assert_presented(window_id)
        self.assertEqual(morvella_windows(), [window_id])

        # A start of the same user from another home hands over too, having written nothing.
        other_home = self.home()
        self.minimize(window_id)
        self.assert_handed_over(self.start(other_home, bus))
        self.assert_presented(window_id)
        self.assertEqual(os.listdir(other_home), [])

        # Quit with the keyboard, as a person does, at once: the window manager may still be
        # sliding the frame back from its minimised spot, and the file holds the window's place
        # and size all the same, where the user left it (the frame's corner near the client's).
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, _, errors = first.wait()
        self.assertEqual(status, 0, errors)
        with open(state_file) as f:
            saved = json.load(f)["main"]
        self.assertEqual((saved["width"], saved["height"]), (layout["width"], layout["height"]))
        self.assertLessEqual(abs(saved["x"] - layout["x"]), 10, saved)
        self.assertLessEqual(abs(saved["y"] - layout["y"]), 60, saved)

    def test_the_running_copy_hears_a_later_start_through_its_loop(self):
        """The test variant writes every hook it sees: a later start reaches the components and
        the program's callback as a reopen, then the window's listeners see it come back."""
        bus = self.bus()
        home = self.home()
        log = os.path.join(home, "events.log")
        variant = dict(program=os.path.join(BUILD, "morvella_test_local_page"),
                       MORVELLA_TEST_APPLICATION_ID="com.morvella.test.reopen",
                       MORVELLA_TEST_EVENT_LOG=log, MORVELLA_TEST_PAGE_URL="http://127.0.0.1:9/")
        first = self.start(home, bus, **variant)
        window_id = first.window()
        self.minimize(window_id)
        self.assert_handed_over(self.start(home, bus, **variant))
        self.assert_presented(window_id)

        def since_reopen():
            with open(log) as f:
                lines = f.read().splitlines()
            reopen = "component: reopen hidden"
            return lines[lines.index(reopen):] if reopen in lines else []
        self.assertTrue(wait_until(lambda: "listener: focused" in since_reopen()))
        after = since_reopen()
        self.assertEqual(after[1], "callback: reopen hidden")
        self.assertLess(after.index("component: window main focused"),
                        after.index("listener: focused"))

    def test_two_starts_at_once_give_one_window(self):
        bus = self.bus()
        home = self.home()
        programs = [self.start(home, bus), self.start(home, bus)]
        window_id = wait_until(lambda: morvella_windows())[0]
        ended = wait_until(lambda: [p for p in programs if p.process.poll() is not None], 30)
        self.assertEqual(len(ended), 1)
        self.assert_handed_over(ended[0])
        self.assertEqual(morvella_windows(), [window_id])

    def test_a_running_copy_that_does_not_answer_leaves_the_start_a_window_of_its_own(self):
        bus = self.bus()
        home = self.home()
        stopped = self.start(home, bus)
        stopped_window = stopped.window()
        stopped.process.send_signal(signal.SIGSTOP)  # holds the id, takes no request
        self.cleanups.append(lambda: stopped.process.send_signal(signal.SIGCONT))
        own = self.start(home, bus)
        own_window = own.window()
        self.assertNotEqual(own_window, stopped_window)
        self.assertIn("did not answer the request to show its window in time",
                      own.stderr_text())
        own.process.send_signal(signal.SIGTERM)  # the Quit path
        status, _, errors = own.wait()
        self.assertEqual(status, 0, errors)

    def test_without_a_session_bus_every_start_opens_a_window(self):
        # (A bus that accepts and never answers delays the claim by a bounded second, but the
        # toolkit itself then waits for that bus without end: no case for the program here.)
        home = self.home()
        programs = [self.start(home), self.start(home)]
        windows = {program.window() for program in programs}
        self.assertEqual(len(windows), 2)
        for program in programs:
            program.process.send_signal(signal.SIGTERM)  # the Quit path
            status, _, errors = program.wait()
            self.assertEqual(status, 0, errors)

    @unittest.skipUnless(os.geteuid() == 0, "switching users needs root")
    def test_another_user_gets_a_window_of_their_own(self):
        own = self.start(self.home(), self.bus())
        own_window = own.window()
        self.minimize(own_window)
        # The other user's start: their bus, their home, their window.
        other = self.start(self.home(NOBODY), self.bus(uid=NOBODY), uid=NOBODY)
        other_window = other.window()
        self.assertNotEqual(other_window, own_window)
        self.assertTrue(minimized(own_window))
        self.assertIsNone(other.process.poll())

    @unittest.skipUnless(os.geteuid() == 0, "switching users needs root")
    def test_on_a_bus_two_users_share_neither_raises_the_other(self):
        bus = self.bus(shared=True)
        other = self.start(self.home(NOBODY), bus, uid=NOBODY)
        other_window = other.window()
        self.minimize(other_window)
        # The other user holds the id on this bus: this user's start gets a window of its own.
        own = self.start(self.home(), bus)
        own_window = own.window()
        self.assertNotEqual(own_window, other_window)
        self.assertTrue(minimized(other_window))
        # Asked directly by this user, the other user's copy refuses.
        asked = subprocess.run(
            ["gdbus", "call", "--address", bus.address, "--dest", APP_ID, "--object-path",
             "/" + APP_ID.replace(".", "/"), "--method", "org.freedesktop.Application.Activate",
             "{}"], capture_output=True, text=True, timeout=20)
        self.assertNotEqual(asked.returncode, 0)
        self.assertIn("AccessDenied", asked.stderr)
        self.assertTrue(minimized(other_window))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
