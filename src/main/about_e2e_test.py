#!/usr/bin/env python3
"""End-to-end test of the About panel on the real toolkit, driven as a person would.

Runs on an X display with a window manager (scripts/with-x). Opens Morvella > About Morvella with
real pointer clicks, photographs the screen and checks that the panel's logo is the application's
own icon (the rounded tile in the product's colour with a light "M"), not the toolkit's
"image missing" glyph; then closes the panel with its Close button and, opened again, with Escape.
Usage: about_e2e_test.py BUILD_DIR [SCREENSHOT_DIR]
"""
import os
import subprocess
import sys
import tempfile
import unittest

from e2e import activate, click, geometry, popup_menus, run, wait_until
from window_e2e_test import Program, serve

SHOTS = sys.argv[2] if len(sys.argv) > 2 else None
TILE = (0xC2, 0x41, 0x2E)    # the icon's background colour
LETTER = (0xFF, 0xF4, 0xE8)  # the colour of its "M"
LOGO_SIZE = 128
LETTER_CELLS = 56            # 2 x 2 pixel cells of the "M" in the 32 x 32 icon


def close_to(pixel, colour, tolerance=4):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


class Screenshot:
    """The screen as RGB pixels, kept as a PNG for a person to look at."""

    def __init__(self, path):
        run("import", "-window", "root", path)
        self.path = path
        size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True,
                              text=True, check=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"],
                                   capture_output=True, check=True).stdout

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def find(self, colour, box):
        """The pixels of `colour` inside box (x, y, width, height)."""
        x0, y0, w, h = box
        return [(x, y) for y in range(max(y0, 0), min(y0 + h, self.height))
                for x in range(max(x0, 0), min(x0 + w, self.width))
                if close_to(self.pixel(x, y), colour)]


def bounds(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


class AboutPanelTest(unittest.TestCase):
    def setUp(self):
        self.reports = serve()
        self.program = Program("morvella_test_local_page", self.reports.url("/"))
        self.shots = SHOTS or tempfile.mkdtemp(prefix="morvella-about-")
        self.window = self.program.window()
        self.reports.wait_for(lambda r: r == "loaded")
        # The window manager marks a window active before it hands it the focus, and a key
        # pressed between the two goes elsewhere.
        activate(self.window)

    def tearDown(self):
        self.program.close()
        self.reports.stop()

    def panel(self, present=True, timeout=30):
        """The About panel's window id once it is shown (or None once it is gone)."""
        ids = wait_until(lambda: (lambda found: (bool(found) == present) and [found])(
            run("xdotool", "search", "--onlyvisible", "--name", "^About Morvella$").split()),
            timeout, "the About panel %s" % ("to show" if present else "to close"), 0.1)
        return ids[0][0] if ids[0] else None

    def open_about(self):
        """Morvella > About Morvella, with the pointer: the first menu, then its first item."""
        x, y, width, height = geometry(self.window)
        menu_bar = height - 860
        click(x + 30, y + menu_bar // 2)
        wait_until(lambda: popup_menus(self.program.pid), 30, "the Morvella menu")
        click(x + 60, y + menu_bar + 14)
        return self.panel()

    def drawn_panel(self, panel):
        """A screenshot once the panel shows its logo: it is mapped first, drawn after."""
        px, py, pw, ph = geometry(panel)
        path = os.path.join(self.shots, "about.png")
        shot = None

        def logo_drawn():
            nonlocal shot
            shot = Screenshot(path)
            tile = shot.find(TILE, (px, py, pw, ph))
            return tile and abs(bounds(tile)[2] - LOGO_SIZE) <= 2
        wait_until(logo_drawn, 30)
        return shot

    def test_about_shows_the_application_icon_and_closes_with_button_and_escape(self):
        panel = self.open_about()
        px, py, pw, ph = geometry(panel)
        shot = self.drawn_panel(panel)

        # The logo: a 128 x 128 tile of the icon's colour holding the light "M", above the name.
        tile = shot.find(TILE, (px, py, pw, ph))
        self.assertTrue(tile, "no icon pixels in the About panel (%s)" % shot.path)
        lx, ly, lw, lh = bounds(tile)
        self.assertLessEqual(abs(lw - LOGO_SIZE), 2, (lx, ly, lw, lh))
        self.assertLessEqual(abs(lh - LOGO_SIZE), 2, (lx, ly, lw, lh))
        self.assertLessEqual(abs(lx + lw / 2 - (px + pw / 2)), 4, "the logo is centred")
        letter = shot.find(LETTER, (lx, ly, lw, lh))
        scale = LOGO_SIZE // 32
        self.assertLessEqual(abs(len(letter) - LETTER_CELLS * 4 * scale * scale),
                             LETTER_CELLS * scale, "pixels of the M: %d" % len(letter))
        mx, my, mw, mh = bounds(letter)
        self.assertEqual((mw, mh), (24 * scale, 20 * scale))  # the M of the 32 x 32 design
        self.assertEqual((mx - lx, my - ly), (4 * scale, 6 * scale))

        # The Close button (bottom right) closes it; the program keeps running.
        click(px + pw - 50, py + ph - 25)
        self.panel(present=False)
        self.assertIsNone(self.program.process.poll())

        # Opened again, Escape closes it.
        panel = self.open_about()
        activate(panel)
        run("xdotool", "key", "Escape")
        self.panel(present=False)
        self.assertIsNone(self.program.process.poll())

        activate(self.window)
        run("xdotool", "key", "--clearmodifiers", "ctrl+q")
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
