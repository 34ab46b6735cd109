#!/usr/bin/env python3
"""Window and screen answers against what the X server reports, on two monitors.

Runs under scripts/with-two-monitors: two 1920x1080 monitors side by side (DUMMY0 at 0,0, the
primary, and DUMMY1 at 1920,0) with openbox. The page runs the window and web-view rows, then
this test drives the window through the X server (xdotool) and compares the page's answers with
xrandr, xwininfo and xdotool: the monitors, the current monitor after a move to the second
screen, the outer position and inner size after a real resize, and the pointer.

Usage: catalogue_monitors_e2e_test.py BUILD_DIR
"""
import re
import sys
import unittest

from catalogue_harness import CataloguePage
from e2e import geometry, run, wait_until

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CURSOR = (700, 300)


def xrandr_monitors():
    """{name: (x, y, width, height)} of the connected outputs with a mode."""
    found = {}
    for line in run("xrandr").splitlines():
        m = re.match(r"(\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)", line)
        if m:
            found[m.group(1)] = (int(m.group(4)), int(m.group(5)), int(m.group(2)),
                                 int(m.group(3)))
    return found


def xwininfo(window_id, frame=False):
    """(x, y, width, height) of the client window, or of the window manager's frame around it
    (the client grown by the _NET_FRAME_EXTENTS the window manager announces)."""
    x, y, width, height = geometry(window_id)
    if not frame:
        return (x, y, width, height)
    extents = run("xprop", "-id", window_id, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = map(int, re.findall(r"\d+", extents.split("=")[1]))
    return (x - left, y - top, width + left + right, height + top + bottom)


def rect(monitor):
    return (monitor["position"]["x"], monitor["position"]["y"], monitor["size"]["width"],
            monitor["size"]["height"])


class MonitorsEndToEnd(unittest.TestCase):
    def setUp(self):
        run("xdotool", "mousemove", str(CURSOR[0]), str(CURSOR[1]))
        self.page = CataloguePage(BUILD, ["rows_webview.js", "rows_window.js"],
                                  query={"cursorX": CURSOR[0], "cursorY": CURSOR[1]})
        self.page.__enter__()
        self.addCleanup(self.page.__exit__, None, None, None)

    def poll(self, probe, what, timeout=30):
        return wait_until(probe, timeout, what, interval=0.1)

    def test_answers_agree_with_the_x_server(self):
        page = self.page
        for result in page.wait_done():
            with self.subTest(row=result["index"], cmd=result["cmd"]):
                self.assertTrue(result["ok"], result["detail"])
        window = page.window()

        # The monitors: names, places and sizes as xrandr has them; the primary first at 0,0.
        screens = xrandr_monitors()
        self.assertEqual(len(screens), 2, screens)
        monitors = page.invoke("plugin:window|available_monitors")
        self.assertEqual({m["name"]: rect(m) for m in monitors}, screens)
        for m in monitors:
            self.assertEqual(m["scaleFactor"], 1)
            work = (m["workArea"]["position"]["x"], m["workArea"]["position"]["y"],
                    m["workArea"]["size"]["width"], m["workArea"]["size"]["height"])
            x, y, w, h = rect(m)
            self.assertTrue(x <= work[0] and y <= work[1] and work[0] + work[2] <= x + w
                            and work[1] + work[3] <= y + h, "work area %r in %r" % (work, m))
        self.assertEqual(rect(page.invoke("plugin:window|primary_monitor")), screens["DUMMY0"])
        self.assertEqual(page.invoke("plugin:window|current_monitor")["name"], "DUMMY0")
        self.assertEqual(page.invoke("plugin:window|monitor_from_point",
                                     {"x": 2500, "y": 300})["name"], "DUMMY1")

        # Moved to the second screen through the window manager.
        run("xdotool", "windowactivate", "--sync", window)
        run("xdotool", "windowmove", "--sync", window, "2200", "150")
        current = self.poll(lambda: (lambda m: m["name"] == "DUMMY1" and m)(
            page.invoke("plugin:window|current_monitor")), "the second screen")
        self.assertEqual(rect(current), screens["DUMMY1"])
        frame = xwininfo(window, frame=True)
        outer = page.invoke("plugin:window|outer_position")
        self.assertEqual((outer["x"], outer["y"]), frame[:2])
        self.assertGreaterEqual(outer["x"], 1920)

        # A real resize: the client window holds the menu bar above the content area.
        run("xdotool", "windowsize", "--sync", window, "1100", "700")
        inner = self.poll(lambda: (lambda s: s["width"] == 1100 and s)(
            page.invoke("plugin:window|inner_size")), "the new inner size")

        def settled():
            """The program's view once it has caught up with the window manager's configure
            sequence: its content area spans the client window's width at the same x."""
            client = xwininfo(window)
            inner = page.invoke("plugin:window|inner_size")
            inner_position = page.invoke("plugin:window|inner_position")
            agree = (inner["width"], inner_position["x"]) == (client[2], client[0])
            return agree and (inner, client, inner_position)
        inner, client, inner_position = self.poll(settled, "the configure sequence's end")
        menu_bar = inner_position["y"] - client[1]
        self.assertEqual(inner_position["x"], client[0])
        self.assertGreater(menu_bar, 0, "the menu bar above the content area")
        self.assertEqual((inner["width"], inner["height"] + menu_bar), client[2:])
        self.assertEqual(page.invoke("plugin:webview|webview_size"), inner)
        frame = xwininfo(window, frame=True)
        outer = page.invoke("plugin:window|outer_position")
        outer_size = page.invoke("plugin:window|outer_size")
        self.assertEqual((outer["x"], outer["y"], outer_size["width"], outer_size["height"]),
                         frame)

        # The pointer, on each screen.
        for x, y in ((2600, 500), (15, 1070)):
            run("xdotool", "mousemove", "--sync", str(x), str(y))
            location = dict(part.split(":") for part in
                            run("xdotool", "getmouselocation").split()[:2])
            self.assertEqual((int(location["x"]), int(location["y"])), (x, y))
            self.assertEqual(page.invoke("plugin:window|cursor_position"), {"x": x, "y": y})


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
