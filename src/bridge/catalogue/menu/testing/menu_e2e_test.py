#!/usr/bin/env python3
"""End-to-end tests of page-built menus in the real web view, from a local page of the test
variant morvella_test_local_app (host://localhost, the shipped access table). The page builds
menus, sets them as the application menu and as the window's own menu bar, and shows context
menus; this test looks at the screen, chooses items with the pointer and keys through the X
server, and checks what the page's channel got.

Usage: menu_e2e_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
Screenshots are kept in MORVELLA_SCREENSHOTS (default: a temporary folder, printed).
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

from e2e import LocalApp, click, popup_menus, run, wait_until

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
HERE = os.path.dirname(os.path.abspath(__file__))
SHOTS = os.environ.get("MORVELLA_SCREENSHOTS") or tempfile.mkdtemp(prefix="morvella-menu-shots-")
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "events", "testing"))
import events_e2e_test  # noqa: E402  (its report server)


class Server(events_e2e_test.Server):
    """The events test's report server (step results on /result, channel messages on /event),
    driven one step at a time."""

    def step(self, name, timeout=30):
        self.next = name.encode()
        result = self.wait(lambda s: s.results.get(name), "step " + name, timeout)
        if not result["ok"]:
            raise AssertionError("%s: %s" % (name, result["detail"]))
        return result["detail"]

    def activation(self, count):
        """The channel's messages once there are `count` of them."""
        return self.wait(lambda s: len(s.events) >= count and list(s.events),
                         "activation %d" % count)


def screenshot(name):
    path = os.path.join(SHOTS, name + ".png")
    run("import", "-window", "root", path)
    return path


def region(path, x, y, width, height):
    """The raw RGB bytes of a rectangle of a screenshot."""
    return subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (width, height, x, y),
                           "rgb:-"], capture_output=True, timeout=20).stdout


# Where things are inside the window's client area with GTK's default theme: the menu bar is
# 25 pixels high above the page; menu rows are 25 pixels apart, their text 30 pixels in.
BAR = 25
ORDERS_TITLE = (30, 12)
ROW = 25
FIRST_ROW = (62, 37)
POPUP_TEXT = (30, 16)


class MenuEndToEnd(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        self.app = LocalApp(BUILD, self.server, [os.path.join(HERE, name)
                                                 for name in ("index.html", "menu_e2e.js")])
        self.program = self.app.start()

    def tearDown(self):
        if self.program.running():
            self.program.process.kill()
        _, errors = self.program.wait()
        self.app.close()
        self.assertNotIn("Gtk-WARNING", errors)
        self.assertNotIn("Gtk-CRITICAL", errors)

    def window(self):
        return self.program.window()

    def popups(self):
        return popup_menus(self.program.pid)

    def until(self, condition, what, timeout=30):
        return wait_until(condition, timeout, what)

    def open_menu(self, x, y):
        """Clicks a menu title once no menu is open, until its menu shows."""
        self.until(lambda: not self.popups(), "the open menu to close")
        click(x, y)
        self.until(self.popups, "the menu to open")

    def bar_changed(self, before, x0, y0, name):
        """A screenshot once the menu bar no longer looks as in `before`."""
        def changed():
            path = screenshot(name)
            return region(before, x0, y0, 400, BAR) != region(path, x0, y0, 400, BAR) and path
        return self.until(changed, "the menu bar to change")

    def test_window_menu_context_menus_and_check_items(self):
        s = self.server
        window = self.window()
        run("xdotool", "windowactivate", "--sync", window)
        info = dict(line.strip().split(":  ", 1) for line in
                    run("xwininfo", "-id", window).splitlines() if ":  " in line)
        x0, y0 = int(info["Absolute upper-left X"]), int(info["Absolute upper-left Y"])
        s.step("ready")
        page_colour = bytes([0xf4, 0xf1, 0xea])  # the test page's background
        deadline = time.time() + 20
        while True:
            default_bar = screenshot("1-default-menu")
            if region(default_bar, x0 + 10, y0 + 300, 1, 1) == page_colour:
                break
            self.assertLess(time.time(), deadline, "the page was never painted")
            time.sleep(0.2)

        # The page's menu replaces the application menu; the one it replaced is the start-up menu.
        titles = s.step("app-menu")
        self.assertEqual(titles, ["Morvella", "File", "Edit", "View", "Window", "Help"])
        app_bar = self.bar_changed(default_bar, x0, y0, "2-app-menu")
        self.assertEqual(region(default_bar, x0, y0 + 200, 400, 100),
                         region(app_bar, x0, y0 + 200, 400, 100), "the page did not move")
        self.open_menu(x0 + ORDERS_TITLE[0], y0 + ORDERS_TITLE[1])  # Kitchen ▸ Fire course
        click(x0 + FIRST_ROW[0], y0 + FIRST_ROW[1])
        self.assertEqual(s.activation(1), [{"id": "fire"}])

        bar = s.step("window-menu")
        self.assertEqual(bar["kind"], "Menu")
        # The window's own bar shows instead of the application menu.
        self.bar_changed(app_bar, x0, y0, "3-window-menu")

        # Orders ▸ New order, with the pointer.
        self.open_menu(x0 + ORDERS_TITLE[0], y0 + ORDERS_TITLE[1])
        screenshot("4-orders-open")
        click(x0 + FIRST_ROW[0], y0 + FIRST_ROW[1])
        self.assertEqual(s.activation(2)[1], {"id": "new-order"})

        # The check item ticks itself and says so; the page reads the new state.
        self.open_menu(x0 + ORDERS_TITLE[0], y0 + ORDERS_TITLE[1])
        click(x0 + FIRST_ROW[0], y0 + FIRST_ROW[1] + ROW)
        self.assertEqual(s.activation(3)[2], {"id": "sound", "checked": True})
        self.assertIs(s.step("is-checked"), True)
        self.open_menu(x0 + ORDERS_TITLE[0], y0 + ORDERS_TITLE[1])
        screenshot("5-sound-ticked")

        # A disabled item does nothing; Escape closes the menu.
        click(x0 + FIRST_ROW[0], y0 + FIRST_ROW[1] + 2 * ROW + 6)
        run("xdotool", "key", "Escape")
        self.until(lambda: not self.popups(), "Escape to close the menu")

        # The item's shortcut, as a person presses it; its report comes after anything the
        # click on the disabled item could have sent.
        run("xdotool", "key", "ctrl+shift+n")
        events = s.activation(4)
        self.assertEqual(events[3], {"id": "new-order"})
        self.assertEqual(len(events), 4, "the disabled item reported nothing")

        # A context menu at a position in the page, then at the pointer.
        s.step("popup-at")
        self.until(self.popups, "the context menu")
        screenshot("6-popup-at-position")
        click(x0 + 200 + POPUP_TEXT[0], y0 + BAR + 150 + POPUP_TEXT[1])
        self.assertEqual(s.activation(5)[4], {"id": "print-ticket"})

        self.until(lambda: not self.popups(), "the context menu to close")
        run("xdotool", "mousemove", "--sync", str(x0 + 600), str(y0 + 400))
        s.step("popup-pointer")
        self.until(self.popups, "the context menu at the pointer")
        screenshot("7-popup-at-pointer")
        click(x0 + 600 + POPUP_TEXT[0], y0 + 400 + POPUP_TEXT[1] + ROW)
        self.assertEqual(s.activation(6)[5], {"id": "void-ticket"})
        print("screenshots in", SHOTS, file=sys.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
