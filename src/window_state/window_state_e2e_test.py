#!/usr/bin/env python3
"""End-to-end tests of window-state persistence on the real toolkit with two monitors.

Runs under scripts/with-two-monitors: two 1920x1080 monitors side by side (DUMMY0 at 0,0 and
DUMMY1 at 1920,0) with openbox. Every test gives the program a fresh HOME, so the window-state
file lives in HOME/.config/com.morvella.desktop/.window-state.json.
Usage: window_state_e2e_test.py BUILD_DIR
"""
import json
import os
import signal
import sys
import tempfile
import unittest

import e2e
from e2e import (PageReports, activate, close_window, geometry, program_environment, read_lines,
                 run, wait_until, wm_state, remove_folder)

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
PROGRAM = os.path.join(BUILD, "morvella_test_local_page")
PAGE = b"<!doctype html><title>state</title><body>window state</body>"


def set_second_monitor(on):
    if on:
        run("xrandr", "--output", "DUMMY1", "--mode", "1920x1080", "--right-of", "DUMMY0")
    else:
        run("xrandr", "--output", "DUMMY1", "--off")
    run("xrandr")  # a full probe, so that new clients see the change
    count = 2 if on else 1
    wait_until(lambda: run("xrandr", "--listmonitors").startswith("Monitors: %d" % count), 30,
               "%d monitors" % count)


class Program(e2e.Program):
    def __init__(self, home, url):
        # The event log shows what the program itself has seen of its window.
        self.log_dir = tempfile.TemporaryDirectory(prefix="morvella-log-")
        self.log_path = os.path.join(self.log_dir.name, "events.log")
        super().__init__(PROGRAM, program_environment(HOME=home, MORVELLA_TEST_PAGE_URL=url,
                                                      MORVELLA_TEST_EVENT_LOG=self.log_path))
        self.window_id = self.window()
        wait_until(lambda: any(line.startswith("component: page-load finished main")
                               for line in self.log()), 60, "the page's load")

    def log(self):
        return read_lines(self.log_path)

    def events(self):
        """The window's events as the program saw them, e.g. "moved 2200,150"."""
        return [line[len("listener: "):] for line in self.log() if line.startswith("listener: ")]

    def saw(self, since, predicate, what):
        """Waits for an event after the first `since` ones for which `predicate` holds."""
        wait_until(lambda: any(predicate(e) for e in self.events()[since:]), 30, what)

    def position(self, since):
        """The last position the program saw after the first `since` events."""
        moves = [e for e in self.events()[since:] if e.startswith("moved ")]
        return tuple(int(v) for v in moves[-1][len("moved "):].split(",")) if moves else None

    def quit(self):
        self.process.send_signal(signal.SIGTERM)  # the Quit path
        return self.wait()

    def close_window(self):
        close_window(self.window_id)
        return self.wait()

    def kill(self):
        self.close()
        self.log_dir.cleanup()


class WindowStateTest(unittest.TestCase):
    def setUp(self):
        self.server = PageReports(PAGE)
        self.url = self.server.url("/")
        self.home = tempfile.TemporaryDirectory(prefix="morvella-home-")
        self.state_dir = os.path.join(self.home.name, ".config", "com.morvella.desktop")
        self.state_file = os.path.join(self.state_dir, ".window-state.json")
        self.programs = []

    def tearDown(self):
        for program in self.programs:
            program.kill()
        self.server.stop()
        remove_folder(self.home.name)
        self.home.cleanup()

    def start(self):
        program = Program(self.home.name, self.url)
        self.programs.append(program)
        return program

    def quit(self, program):
        status, errors = program.quit()
        self.assertEqual(status, 0, errors)

    def quit_with_key(self, program):
        """The Quit key, typed as a person does."""
        activate(program.window_id)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, errors = program.wait()
        self.assertEqual(status, 0, errors)

    def assert_maximized(self, program, x):
        """Waits for the window to be maximized on the monitor starting at `x`, as the window
        manager and the program itself see it."""
        wait_until(lambda: "_NET_WM_STATE_MAXIMIZED_HORZ" in wm_state(program.window_id), 30,
                   "the maximized state")
        wait_until(lambda: geometry(program.window_id)[:1] == (x,), 30, "the maximized frame")
        program.saw(0, lambda e: e.startswith("resized 1920x"), "the program's maximized size")

    def saved(self):
        with open(self.state_file) as f:
            return json.load(f)["main"]

    def write_saved(self, **state):
        entry = {"width": 1200, "height": 775, "x": 2200, "y": 150, "prev_x": 0, "prev_y": 0,
                 "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
        entry.update(state)
        os.makedirs(self.state_dir, exist_ok=True)
        with open(self.state_file, "w") as f:
            json.dump({"main": entry}, f)

    def test_first_start_is_centred_and_quitting_writes_the_measured_state(self):
        self.assertFalse(os.path.exists(self.state_file))
        program = self.start()
        x, y, width, height = geometry(program.window_id)
        self.assertEqual(width, 1360)
        self.assertLessEqual(abs(x + width / 2 - 960), 2)  # centred on the first monitor
        self.quit(program)
        saved = self.saved()
        self.assertEqual((saved["width"], saved["height"]), (1360, 860))
        self.assertLessEqual(abs(saved["x"] - x), 10)  # the frame's corner, near the client's
        self.assertLessEqual(abs(saved["y"] - y), 60)
        self.assertEqual([saved[k] for k in ("maximized", "visible", "decorated", "fullscreen")],
                         [False, True, True, False])
        with open(self.state_file) as f:
            text = f.read()
        self.assertTrue(text.startswith('{\n  "main": {\n    "width": 1360,\n'), text)
        self.assertTrue(text.endswith("\n  }\n}"), text)

    def test_moved_to_the_second_monitor_and_resized_reopens_there(self):
        program = self.start()
        menu_bar = geometry(program.window_id)[3] - 860
        since = len(program.events())
        run("xdotool", "windowmove", "--sync", program.window_id, "2200", "150")
        run("xdotool", "windowsize", "--sync", program.window_id, "1200", "800")
        program.saw(since, lambda e: e == "resized 1200x%d" % (800 - menu_bar), "the resize")
        wait_until(lambda: (program.position(since) or (0,))[0] >= 1920, 30, "the move")
        self.quit(program)
        first = self.saved()
        self.assertGreaterEqual(first["x"], 1920)
        self.assertEqual((first["width"], first["height"]), (1200, 800 - menu_bar))

        program = self.start()
        wait_until(lambda: geometry(program.window_id)[2:] == (1200, 800))
        x, y, width, height = geometry(program.window_id)
        self.assertGreaterEqual(x, 1920)
        self.assertEqual((width, height), (1200, 800))
        self.quit(program)
        again = self.saved()
        for key in ("width", "height", "x", "y"):
            self.assertEqual(again[key], first[key], key)

    def test_saved_maximized_reopens_at_its_previous_position_and_maximizes_again(self):
        self.write_saved(x=1920, y=0, prev_x=2200, prev_y=150, maximized=True)
        program = self.start()
        self.assert_maximized(program, 1920)
        x, _, width, _ = geometry(program.window_id)
        self.assertEqual((x, width), (1920, 1920))  # maximized on the second monitor
        # Unmaximized, it is the normal size at the previous position.
        run("wmctrl", "-i", "-r", program.window_id, "-b", "remove,maximized_vert,maximized_horz")
        wait_until(lambda: geometry(program.window_id)[2] == 1200)
        x, y, width, height = geometry(program.window_id)
        self.assertEqual(width, 1200)
        self.assertLessEqual(abs(x - 2200), 10)
        self.quit(program)

    def test_maximized_on_the_second_monitor_unmaximizes_to_its_place_after_two_restarts(self):
        program = self.start()
        since = len(program.events())
        run("xdotool", "windowmove", "--sync", program.window_id, "2300", "150")
        program.saw(since, lambda e: e == "moved 2300,150", "the move")
        before = geometry(program.window_id)
        since = len(program.events())
        run("wmctrl", "-i", "-r", program.window_id, "-b", "add,maximized_vert,maximized_horz")
        self.assert_maximized(program, 1920)
        wait_until(lambda: program.position(since) == (1920, 0), 30, "the maximized position")
        self.quit_with_key(program)
        for _ in range(2):  # each start maps the window straight into the maximized frame
            program = self.start()
            self.assert_maximized(program, 1920)
            self.assertEqual(geometry(program.window_id)[0], 1920)
            self.quit_with_key(program)
            saved = self.saved()
            self.assertEqual((saved["prev_x"], saved["prev_y"]), (2300, 150), saved)
        program = self.start()
        run("wmctrl", "-i", "-r", program.window_id, "-b", "remove,maximized_vert,maximized_horz")
        wait_until(lambda: geometry(program.window_id)[2:] == before[2:])
        x, y, width, height = geometry(program.window_id)
        self.assertLessEqual(abs(x - before[0]), 3, (x, y, before))
        self.assertLessEqual(abs(y - before[1]), 3, (x, y, before))
        self.assertEqual((width, height), before[2:])
        self.quit(program)

    def test_saved_full_screen_reopens_in_full_screen(self):
        self.write_saved(fullscreen=True)
        program = self.start()
        wait_until(lambda: geometry(program.window_id) == (1920, 0, 1920, 1080))
        self.assertIn("_NET_WM_STATE_FULLSCREEN", wm_state(program.window_id))
        self.assertEqual(geometry(program.window_id), (1920, 0, 1920, 1080))
        self.quit(program)
        self.assertTrue(self.saved()["fullscreen"])

    def test_a_gone_monitor_leaves_the_window_centred_but_applies_size_and_modes(self):
        set_second_monitor(False)
        try:
            self.write_saved()
            program = self.start()
            wait_until(lambda: geometry(program.window_id)[2] == 1200)
            x, y, width, height = geometry(program.window_id)
            self.assertEqual(width, 1200)
            # Not moved: still where centring a 1360-wide window put it.
            self.assertLessEqual(abs(x - (1920 - 1360) // 2), 2)
            self.quit(program)

            self.write_saved(maximized=True, x=1920, y=0, prev_x=2200, prev_y=150)
            program = self.start()
            self.assert_maximized(program, 0)
            x, _, width, _ = geometry(program.window_id)
            self.assertEqual((x, width), (0, 1920))
            self.quit(program)
        finally:
            set_second_monitor(True)

    def test_minimizing_changes_nothing_recorded(self):
        self.write_saved()
        program = self.start()
        self.quit(program)
        before = self.saved()
        program = self.start()
        since = len(program.events())
        run("xdotool", "windowminimize", "--sync", program.window_id)
        wait_until(lambda: "_NET_WM_STATE_HIDDEN" in wm_state(program.window_id), 30,
                   "the minimized state")
        program.saw(since, lambda e: e == "unfocused", "the focus leaving the minimized window")
        self.quit(program)
        after = self.saved()
        for key in ("width", "height", "x", "y", "maximized", "fullscreen"):
            self.assertEqual(after[key], before[key], key)

    def test_closing_the_window_writes_the_file(self):
        program = self.start()
        since = len(program.events())
        run("xdotool", "windowmove", "--sync", program.window_id, "2300", "200")
        wait_until(lambda: (program.position(since) or (0,))[0] >= 1920, 30, "the move")
        status, errors = program.close_window()
        self.assertEqual(status, 0, errors)
        self.assertGreaterEqual(self.saved()["x"], 1920)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
