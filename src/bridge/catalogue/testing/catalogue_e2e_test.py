#!/usr/bin/env python3
"""Every granted command, called from a local page of the test variant morvella_test_local_app
(host://localhost, the shipped access table) in the real web view. The page runs the rows of
every rows_*.js file in this folder (runner.js explains the row format); this test reports each
row and then checks that every granted name except the updater's, whose own tests cover them,
is called by at least one row, naming the ones that are not.

Usage: catalogue_e2e_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import sys
import time
import unittest

from catalogue_harness import CataloguePage, granted_names, rows_files
from e2e import geometry, run, wait_until

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
# Where the pointer is put before the program starts; the cursor_position row expects it.
CURSOR = (345, 234)


class CatalogueEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.granted = granted_names(BUILD)
        run("xdotool", "mousemove", str(CURSOR[0]), str(CURSOR[1]))
        cls.page = CataloguePage(BUILD, rows_files(),
                                 query={"cursorX": CURSOR[0], "cursorY": CURSOR[1]})
        with cls.page:
            cls.results = cls.page.wait_done()
            cls.stderr = cls.page.stderr_text()

    def test_every_row(self):
        self.assertTrue(self.results, "no row ran; stderr:\n" + self.stderr)
        for result in self.results:
            with self.subTest(row=result["index"], cmd=result["cmd"]):
                self.assertTrue(result["ok"], result["detail"])

    def test_every_granted_name_is_called(self):
        self.assertEqual(len(self.granted), 96)
        called = {result["cmd"] for result in self.results}
        missing = sorted(name for name in self.granted
                         if name not in called and not name.startswith("plugin:updater|"))
        self.assertFalse(missing, "%d granted names no row calls: %s"
                         % (len(missing), ", ".join(missing)))


def settled(page, window):
    """Whether the program's content area is where the X server has the bottom of the client
    window, with the same left edge and width."""
    x, y, width, height = geometry(window)
    position = page.invoke("plugin:window|inner_position")
    size = page.invoke("plugin:window|inner_size")
    return ((position["x"], size["width"], position["y"] + size["height"])
            == (x, width, y + height))


class DragRegionEndToEnd(unittest.TestCase):
    """A person's double click on the page's drag region maximizes the window and restores it
    (the page script calls plugin:window|internal_toggle_maximize)."""

    def double_click_until_maximized(self, page, want):
        # The first press of a pair starts a window move that the window manager ends at the
        # release; on a busy machine it can still hold the pointer when the second press comes,
        # and the page then sees no double click. Another pair is sent only after a long wait.
        for _ in range(3):
            origin = page.invoke("plugin:window|inner_position")
            run("xdotool", "mousemove", "--sync", str(origin["x"] + 200),
                str(origin["y"] + 20), "click", "--repeat", "2", "--delay", "150", "1")
            if wait_until(lambda: page.invoke("plugin:window|is_maximized") == want, 15,
                          interval=0.1):
                return
            # The toolkit's double-click time (400 ms) has to pass before the next pair.
            time.sleep(0.5)
        self.fail("is_maximized never became %s" % want)

    def test_double_click_toggles_maximize(self):
        with CataloguePage(BUILD, []) as page:
            page.wait_done()
            window = page.window()
            run("xdotool", "windowactivate", "--sync", window)
            before = page.invoke("plugin:window|inner_size")
            for want in (True, False):
                self.double_click_until_maximized(page, want)
                # The window manager's configure sequence: the program sees its content area
                # where the X server has the client window (its menu bar above it).
                wait_until(lambda: settled(page, window), 30, "the window to settle", 0.1)
                # The toolkit's double-click time (400 ms) has to pass before the next pair of
                # clicks, or they would count as a triple click.
                time.sleep(0.5)
            wait_until(lambda: page.invoke("plugin:window|inner_size") == before, 30,
                       "the size from before to come back", 0.1)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
