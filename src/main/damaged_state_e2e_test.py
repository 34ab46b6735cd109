#!/usr/bin/env python3
"""End-to-end tests of starting Morvella over a damaged or hostile window-state file.

Whatever stands at the file's name (a named pipe, a link to /dev/zero, a 200 MB file, a folder, a
file the user may not read, garbage), the shipped program opens its window as on a first start,
a second start on the same session bus hands over to it, and the Quit key writes a sound file in
its place. Runs on an X display with a window manager (scripts/with-x); each case has its own
home and session bus. The unreadable file is meaningful only for a user other than root, so that
case runs as nobody when the test runs as root.
Usage: damaged_state_e2e_test.py BUILD_DIR
"""
import json
import os
import stat
import sys
import time
import unittest

from e2e import activate, geometry, run, screen_size, wait_until
from single_instance_e2e_test import APP_ID, NOBODY, Bus, Morvella, morvella_windows, private_dir

# What the damaged files would ask for, were they read: never the defined window.
ASKED = {"width": 1111, "height": 777, "x": 30, "y": 40, "prev_x": 30, "prev_y": 40,
         "maximized": False, "visible": True, "decorated": True, "fullscreen": False}
DEFINED_WIDTH = 1360


def valid_text(**state):
    return json.dumps({"main": dict(ASKED, **state)})


def named_pipe(path):
    os.mkfifo(path)


def link_to_dev_zero(path):
    os.symlink("/dev/zero", path)


def huge_file(path):
    # A hole on disk, but read whole it takes its full size in memory.
    with open(path, "w") as f:
        f.write(valid_text())
        f.truncate(200 * 1024 * 1024)


def folder(path):
    os.makedirs(path)
    with open(os.path.join(path, "kept"), "w") as f:
        f.write("x")


def unreadable(path):
    with open(path, "w") as f:
        f.write(valid_text())
    os.chmod(path, 0)


def garbage(path):
    with open(path, "wb") as f:
        f.write(b"\x7f\xff{\x00\x01" * 1000)


class DamagedStateTest(unittest.TestCase):
    def run_case(self, name, make, uid=None):
        home = private_dir(uid)
        bus = Bus(uid=uid)
        programs = []
        self.addCleanup(lambda: run("rm", "-rf", home))
        self.addCleanup(bus.close)
        self.addCleanup(lambda: [p.kill() for p in programs])
        config = os.path.join(home, ".config", APP_ID)
        os.makedirs(config)
        if uid is not None:
            for path in (os.path.join(home, ".config"), config):
                os.chown(path, uid, uid)
        state_file = os.path.join(config, ".window-state.json")
        make(state_file)

        first = Morvella(home, bus, uid)
        programs.append(first)
        window_id = first.window()
        seconds = time.monotonic() - first.started
        self.assertEqual(geometry(window_id)[2], DEFINED_WIDTH, "%s: a saved size was applied" % name)

        # A second start on the same bus hands over to the running copy, which keeps its window.
        second = Morvella(home, bus, uid)
        programs.append(second)
        status, _, errors = second.wait()
        self.assertEqual((status, errors), (0, ""), name)
        self.assertEqual(morvella_windows(), [window_id], name)
        self.assertIn("IsViewable", run("xwininfo", "-id", window_id))

        activate(window_id)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, _, errors = first.wait()
        self.assertEqual(status, 0, "%s: %s" % (name, errors))
        info = os.lstat(state_file)
        self.assertTrue(stat.S_ISREG(info.st_mode), name)
        self.assertLess(info.st_size, 4096, name)
        with open(state_file) as f:
            self.assertEqual(json.load(f)["main"]["width"], DEFINED_WIDTH, name)
        return home, seconds

    def test_anything_but_a_small_regular_file_opens_the_defined_window_and_is_replaced(self):
        cases = [("named pipe", named_pipe), ("link to /dev/zero", link_to_dev_zero),
                 ("200 MB file", huge_file), ("folder", folder), ("garbage", garbage)]
        _, normal = self.run_case("no file", lambda path: None)
        for name, make in cases:
            with self.subTest(name):
                home, seconds = self.run_case(name, make)
                print("%s: window after %.1f s (no file: %.1f s)" % (name, seconds, normal))
                if make is folder:
                    config = os.path.join(home, ".config", APP_ID)
                    aside = [n for n in os.listdir(config) if n.endswith(".moved-aside")]
                    self.assertEqual(len(aside), 1, os.listdir(config))
                    self.assertTrue(os.path.exists(os.path.join(config, aside[0], "kept")))
        # Root reads any file; the mode keeps out only other users.
        if os.geteuid() == 0:
            with self.subTest("mode 000"):
                self.run_case("mode 000", unreadable, uid=NOBODY)

    def test_a_size_no_monitor_can_show_opens_within_the_screen_and_is_saved_so(self):
        width, height = screen_size()

        def too_big(path):
            with open(path, "w") as f:
                f.write(valid_text(width=40000, height=40000, x=0, y=0, prev_x=0, prev_y=0))
        home = private_dir()
        self.addCleanup(lambda: run("rm", "-rf", home))
        config = os.path.join(home, ".config", APP_ID)
        os.makedirs(config)
        state_file = os.path.join(config, ".window-state.json")
        too_big(state_file)
        program = Morvella(home)
        self.addCleanup(program.kill)
        window_id = program.window()
        self.assertTrue(wait_until(lambda: geometry(window_id)[2] > DEFINED_WIDTH),
                        "the saved size was not applied")
        _, _, shown_width, shown_height = geometry(window_id)
        self.assertLessEqual(shown_width, width)
        self.assertLessEqual(shown_height, height)
        activate(window_id)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, _, errors = program.wait()
        self.assertEqual(status, 0, errors)
        with open(state_file) as f:
            saved = json.load(f)["main"]
        self.assertLessEqual(saved["width"], width, saved)
        self.assertLessEqual(saved["height"], height, saved)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
