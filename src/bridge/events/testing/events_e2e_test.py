#!/usr/bin/env python3
"""End-to-end tests of page events in the real web view, from a local page of the test variant
morvella_test_local_app (host://localhost, the shipped access table). The page subscribes and
emits with the page globals only; this test moves, resizes, focuses and closes the window through
the X server and checks what the page heard.

Usage: events_e2e_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import os
import subprocess
import sys
import time
import unittest

from e2e import JsonReports, LocalApp, close_window, run

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
HERE = os.path.dirname(os.path.abspath(__file__))


class Server(JsonReports):
    """Collects results, host events and stages from the page; answers /next with a command."""

    def __init__(self):
        self.results, self.events, self.stages = {}, [], []
        super().__init__()

    def on_post(self, path, item):
        if path == "/result":
            self.results[item["name"]] = item
        elif path == "/event":
            self.events.append(item)
        elif path == "/stage":
            self.stages.append(item["stage"])

    def describe(self):
        return "events %r, results %r" % (self.events, self.results)

    def heard(self, event, tag="window"):
        return [e for e in self.events if e["event"] == event and e["tag"] == tag]


class EventsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.server = Server()
        # A home of its own, and no XDG folder of the machine's user is written.
        self.app = LocalApp(BUILD, self.server, [os.path.join(HERE, name)
                                                 for name in ("index.html", "events_e2e.js")])
        self.home = self.app.home
        self.addCleanup(self.app.close)

    def start(self, query="", drop=(), **extra_env):
        self.process = self.app.start(query, drop, **extra_env).process

    def window(self):
        return self.app.program.window()

    def state(self):
        """The window's focus and visibility as the page gets them from the host now."""
        self.asked = getattr(self, "asked", 0) + 1
        name = "state-%d" % self.asked
        self.server.next = ("state %d" % self.asked).encode()
        return self.server.wait(lambda s: s.results.get(name), "the page's report of the "
                                "window's state")["detail"]

    def test_page_events_and_host_events(self):
        self.start()
        s = self.server
        s.wait(lambda s: "window" in s.stages, "the page's checks", timeout=60)
        for name in ("listen-and-names", "filters", "host-events"):
            self.assertTrue(s.results[name]["ok"], "%s: %s" % (name, s.results[name]["detail"]))

        window = self.window()
        run("xdotool", "windowactivate", "--sync", window)
        # A real resize and move, through the window manager.
        run("xdotool", "windowsize", window, "1200", "760")
        resize = s.wait(lambda s: [e for e in s.heard("host://resize")
                                   if e["payload"]["width"] > 1100], "a resize")[-1]
        s.wait(lambda s: s.heard("host://resize", "any"), "an Any subscription hearing it too")
        geometry = dict(line.split("=") for line in
                        run("xdotool", "getwindowgeometry", "--shell", window).splitlines())
        self.assertLessEqual(abs(resize["payload"]["width"] - int(geometry["WIDTH"])), 2)
        run("xdotool", "windowmove", window, "140", "90")
        move = s.wait(lambda s: [e for e in s.heard("host://move")
                                 if abs(e["payload"]["x"] - 140) <= 40], "a move")[-1]
        self.assertLessEqual(abs(move["payload"]["y"] - 90), 60)

        # Focus goes to another window and comes back. The window must hold the focus first
        # (on a busy machine the activation may reach it later than xdotool returns), or
        # there is nothing to lose.
        deadline = time.time() + 20
        while not self.state()["focused"]:
            self.assertLess(time.time(), deadline, "the window never got the focus")
            run("xdotool", "windowactivate", "--sync", window)
        other = subprocess.Popen(["xmessage", "-geometry", "+1500+800", "elsewhere"])
        try:
            # xmessage sets no _NET_WM_PID; its class names it.
            found = run("xdotool", "search", "--sync", "--onlyvisible", "--class", "Xmessage")
            run("xdotool", "windowactivate", "--sync", found.split()[0])
            s.wait(lambda s: s.heard("host://blur"), "blur")
            run("xdotool", "windowactivate", "--sync", window)
            s.wait(lambda s: len(s.heard("host://focus")) > 0, "focus")
        finally:
            other.kill()

        # A real file drag from another program: in, over, out; then in again and dropped.
        source = subprocess.Popen([os.path.join(BUILD, "morvella_test_drag_source")])
        try:
            run("xdotool", "search", "--sync", "--onlyvisible", "--name", "Drag Source")
            x, y = 140 + 500, 90 + 400  # inside the web view of the window moved above
            run("xdotool", "mousemove", "100", "60", "sleep", "0.2", "mousedown", "1",
                "sleep", "0.2", "mousemove", "110", "70", "sleep", "0.2",
                "mousemove", str(x), str(y), "sleep", "0.3", "mousemove", str(x + 20), str(y + 10),
                "sleep", "0.3", "mousemove", "1700", "1000", "sleep", "0.3",
                "mousemove", str(x), str(y), "sleep", "0.3", "mousemove", str(x + 30), str(y + 20),
                "sleep", "0.3", "mouseup", "1", "sleep", "0.5")
            drop = s.wait(lambda s: s.heard("host://drag-drop"), "a drop")[-1]
        finally:
            source.kill()
        enter = s.heard("host://drag-enter")[0]["payload"]
        self.assertEqual(enter["paths"], ["/tmp/dropped file.txt"])
        self.assertEqual(drop["payload"]["paths"], ["/tmp/dropped file.txt"])
        overs = s.heard("host://drag-over")
        self.assertTrue(overs and all(set(e["payload"]) == {"position"} for e in overs), overs)
        self.assertTrue(s.heard("host://drag-leave"), "the drag left the window once")
        self.assertGreater(drop["payload"]["position"]["x"], 0)

        # A Window "main" subscription to the close request keeps the window open.
        close_window(window)
        s.wait(lambda s: s.heard("host://close-requested"), "the close request")
        # The close was decided before the page heard of it: the window is still there.
        self.assertTrue(self.state()["visible"], "the page's subscription keeps the window open")
        self.assertIsNone(self.process.poll())

        # An Any one does not.
        s.next = b"close-any"
        s.wait(lambda s: "close-any" in s.stages, "the switch to an Any subscription")
        self.assertTrue(s.results["close-with-any"]["ok"], s.results["close-with-any"]["detail"])
        close_window(window)
        self.assertEqual(self.process.wait(timeout=20), 0)
        s.wait(lambda s: s.heard("host://close-requested", "any"), "the Any subscription's close")

    def test_subscriptions_end_with_their_page(self):
        # 21 pages in turn, each reloading the one before: every page but the last subscribes
        # to the window's close request, and none of that outlives its page.
        self.start("&mode=reload&rounds=21")
        s = self.server
        s.wait(lambda s: "reloaded" in s.stages, "the reloads", timeout=120)
        failed = ["%s: %s" % (name, r["detail"]) for name, r in sorted(s.results.items())
                  if not r["ok"]]
        self.assertEqual(failed, [])
        # Every page's own "probe" delivery carried one id: the record did not grow.
        self.assertEqual(sorted(r["detail"] for r in s.results.values()), [1] * 21)
        # The close button closes the window: no page that is gone keeps it open.
        close_window(self.window())
        self.assertEqual(self.process.wait(timeout=30), 0)

    def test_theme_follows_the_desktop(self):
        # The desktop's setting in a GSettings key file of the test's own: GNOME's
        # org.gnome.desktop.interface color-scheme, switched while the program runs. No
        # GTK_THEME override and no session bus (so no settings portal) get in the way.
        config = os.path.join(self.home, "config")
        keyfile = os.path.join(config, "glib-2.0", "settings", "keyfile")
        os.makedirs(os.path.dirname(keyfile))

        def scheme(value):
            with open(keyfile + ".new", "w") as f:
                f.write("[org/gnome/desktop/interface]\ncolor-scheme='%s'\n" % value)
            os.replace(keyfile + ".new", keyfile)

        scheme("default")
        self.start("&mode=theme", drop=("GTK_THEME", "DBUS_SESSION_BUS_ADDRESS"),
                   GSETTINGS_BACKEND="keyfile", XDG_CONFIG_HOME=config)
        s = self.server
        s.wait(lambda s: "theme" in s.stages, "the page's subscription", timeout=60)
        self.assertEqual(s.results["theme-initial"]["detail"], "light")
        for value, theme in (("prefer-dark", "dark"), ("prefer-light", "light"),
                             ("prefer-dark", "dark")):
            count = len(s.heard("host://theme-changed"))
            scheme(value)
            heard = s.wait(lambda s: s.heard("host://theme-changed")[count:],
                           "host://theme-changed after %s" % value)
            self.assertEqual([(e["payload"], e["theme"]) for e in heard], [(theme, theme)])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]], verbosity=2)
