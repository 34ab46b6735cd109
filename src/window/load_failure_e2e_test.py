#!/usr/bin/env python3
"""End-to-end test of the page shown when the web app cannot be reached, on the real toolkit.

The test variant of the program loads its web app from a loopback port. While nothing answers
there, the program's own failure page must be on screen (found by the Retry button's colour, and
kept as a screenshot in the build directory); once a server answers, the app must load by itself
within the pauses; when a later load fails, a real click on Retry must make a new attempt at
once. A server with a certificate from an unknown issuer gets the same page and is never loaded.
Usage: load_failure_e2e_test.py BUILD_DIR
"""
import http.server
import os
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from e2e import free_port, run, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "main"))
from window_e2e_test import BUILD, Program  # noqa: E402

RETRY_BUTTON = bytes((0x9E, 0x34, 0x23))  # the failure page's button colour
ICON_TILE = bytes((0xC2, 0x41, 0x2E))  # the product icon's colour
# The served app reloads itself now and then, so that a server going down shows as a failed
# later load of the same page.
APP_PAGE = b"""<!doctype html><html><body style="background:#2d6a4f;color:white">
<h1>The web app</h1><script>setTimeout(() => location.reload(), 600)</script></body></html>"""


class Screen:
    """One screenshot of the root window, as raw RGB rows."""

    def __init__(self):
        data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], capture_output=True,
                              timeout=20).stdout
        fields = data.split(maxsplit=4)  # P6 width height maxval, then the pixels
        self.width, self.height = int(fields[1]), int(fields[2])
        assert fields[0] == b"P6" and fields[3] == b"255", fields[:4]
        self.pixels = data[-self.width * self.height * 3:]
        self.raw = data

    def find(self, colour):
        """Bounding box (x0, y0, x1, y1) and count of the pixels of exactly `colour`."""
        xs, ys, at = [], [], self.pixels.find(colour)
        while at >= 0:
            if at % 3 == 0:
                xs.append((at // 3) % self.width)
                ys.append((at // 3) // self.width)
            at = self.pixels.find(colour, at + 1)
        if not xs:
            return None, 0
        return (min(xs), min(ys), max(xs), max(ys)), len(xs)

    def save(self, name):
        path = os.path.join(BUILD, name)
        subprocess.run(["convert", "ppm:-", path], input=self.raw, timeout=20)
        return path


def wait_for_failure_page(program, timeout=25):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if not program.running():
            raise AssertionError("program ended: %s" % program.stderr_text())
        screen = Screen()
        box, count = screen.find(RETRY_BUTTON)
        if count > 1000:
            return screen, box
        time.sleep(0.2)
    raise AssertionError("the failure page did not appear; screen in %s" %
                         screen.save("load_failure_page_missing.png"))


class App:
    """The web app on a fixed port: down (nothing listens), serving, or resetting every
    connection. Every connection and request is logged with its time."""

    def __init__(self, port):
        self.port = port
        self.mode = "down"
        self.log = []  # (time, what)
        self.lock = threading.Lock()
        self.server = None

    def record(self, what):
        with self.lock:
            self.log.append((time.time(), what))

    def entries(self, what, since=0):
        with self.lock:
            return [t for t, w in self.log if w == what and t >= since]

    def up(self, tls=None):
        app = self

        class Handler(http.server.BaseHTTPRequestHandler):
            timeout = 5

            def handle(self):
                app.record("connection")
                if app.mode == "reset":
                    self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                            b"\x01\x00\x00\x00\x00\x00\x00\x00")
                    return
                super().handle()

            def do_GET(self):
                app.record("GET " + self.path)
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(APP_PAGE)))
                self.end_headers()
                self.wfile.write(APP_PAGE)

            def log_message(self, *args):
                pass

        self.mode = "serve"
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", self.port), Handler)
        self.server.handle_error = lambda *args: None  # failed handshakes are expected
        if tls:
            # The handshake happens in the connection's own thread: a connection that never
            # completes one must not hold up the others.
            self.server.socket = tls.wrap_socket(self.server.socket, server_side=True,
                                                 do_handshake_on_connect=False)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        if self.server:
            self.server.shutdown()
            self.server.server_close()


class LoadFailureTest(unittest.TestCase):
    def setUp(self):
        self.app = App(free_port())
        self.url = "http://127.0.0.1:%d/" % self.app.port
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.close()
        self.app.close()

    def page_loads(self):
        return [e for e in self.program.events() if e.startswith("component: page-load")]

    def test_failure_page_comes_back_by_itself_and_retries_on_a_click(self):
        self.program = Program("morvella_test_local_page", self.url)
        window_id = self.program.window()
        screen, button = wait_for_failure_page(self.program)
        screen.save("load_failure_page.png")
        self.assertGreater(screen.find(ICON_TILE)[1], 200, "the product icon is drawn")
        self.assertEqual(run("xdotool", "getwindowname", window_id), "Morvella")
        self.assertEqual(self.page_loads(), [], "the failure page is no page load")

        # The server comes up: the app loads by itself, no later than the third pause (8 s).
        self.app.up()
        up = time.time()
        finished = "component: page-load finished main " + self.url
        while finished not in self.program.events():
            self.assertLess(time.time() - up, 12, "the app did not come back by itself")
            time.sleep(0.1)
        self.assertTrue(self.app.entries("GET /"))

        # The server goes down (it resets every connection); the app's next reload fails.
        self.app.mode = "reset"
        screen, button = wait_for_failure_page(self.program)
        shown = time.time()
        # Wait for the first automatic attempt (after 2 s); the next one is 4 s later.
        while not self.app.entries("connection", since=shown):
            self.assertLess(time.time() - shown, 5, "no automatic attempt")
            time.sleep(0.05)
        time.sleep(0.4)
        screen, button = wait_for_failure_page(self.program)
        attempts = len(self.app.entries("connection"))
        x, y = (button[0] + button[2]) // 2, (button[1] + button[3]) // 2
        clicked = time.time()
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        while len(self.app.entries("connection")) == attempts:
            self.assertLess(time.time() - clicked, 2.5, "Retry made no attempt at once")
            time.sleep(0.02)

    def test_untrusted_certificate_gets_the_failure_page_and_never_loads(self):
        certs = tempfile.TemporaryDirectory()
        testing = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "platform",
                               "http", "testing")
        subprocess.run(["bash", os.path.join(testing, "make_test_certs.sh"), certs.name],
                       check=True, timeout=30)
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(os.path.join(certs.name, "unknown-issuer.pem"),
                            os.path.join(certs.name, "unknown-issuer.key"))
        self.app.up(tls)
        self.url = "https://127.0.0.1:%d/" % self.app.port
        self.program = Program("morvella_test_local_page", self.url)
        self.program.window()
        screen, _ = wait_for_failure_page(self.program)
        shown = time.time()
        # Through the first automatic attempt (2 s after the failure): it has failed once the
        # next one (4 s after that) connects.
        attempts = lambda: self.app.entries("connection", since=shown)
        wait_until(lambda: attempts() and attempts()[-1] - attempts()[0] >= 3, 40,
                   "a second automatic attempt")
        screen, _ = wait_for_failure_page(self.program)
        screen.save("load_failure_page_tls.png")
        self.assertEqual(self.page_loads(), [])
        self.assertEqual(self.app.entries("GET /"), [])
        certs.cleanup()


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
