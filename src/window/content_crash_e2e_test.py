#!/usr/bin/env python3
"""End-to-end test of a web content process that dies right after each start, on the real toolkit.

The test variant of the program loads a page served here on loopback. The test then kills every
content process of the program as soon as it appears (found among the program's descendants),
until the program says on standard error that it gave up reloading. Within 30 s the window must
show the program's own error page (found by the Retry button's colour, kept as a screenshot in the
build directory), the number of content processes started must stay small, a real click on Retry
(the cause is gone) must bring the page back, and Ctrl+Q must end the program with status 0 and
write the window-state file.
Usage: content_crash_e2e_test.py BUILD_DIR
"""
import json
import os
import signal
import sys
import threading
import time
import unittest

from e2e import PageReports, activate, read_text, run, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "main"))
from window_e2e_test import Program  # noqa: E402
from load_failure_e2e_test import RETRY_BUTTON, Screen  # noqa: E402

PAGE = b"""<!doctype html><html><body style="background:#2d6a4f;color:white">
<h1>The web app</h1>
<script>addEventListener('load', () => fetch('/report/loaded', {method: 'POST'}));</script>
</body></html>"""
GAVE_UP = "instead of reloading"
CONTENT_PROCESS = "WebKitWebProces"  # the kernel keeps 15 characters of a name


def descendants(pid):
    """Every process below `pid`, with its name."""
    parents, names = {}, {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                text = f.read()
        except OSError:
            continue
        name, rest = text.split("(", 1)[1].rsplit(")", 1)
        parents[int(entry)] = int(rest.split()[1])
        names[int(entry)] = name
    found, frontier = {}, [pid]
    while frontier:
        parent = frontier.pop()
        for child, its_parent in parents.items():
            if its_parent == parent and child not in found:
                found[child] = names[child]
                frontier.append(child)
    return found


def launched(pid):
    """Whether a content process has told the program its process id: it closes the socket it
    was given for that (the last number of its command line) once it has."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            socket_fd = f.read().split(b"\0")[-2].decode()
        return os.readlink("/proc/%d/fd/%s" % (pid, socket_fd))
    except (OSError, IndexError):
        return None


class Killer:
    """Kills each content process of the program as soon as it appears (`at_once`) or as soon
    as it has told the program its process id, until the program has said that it gave up.
    Records every content process it saw."""

    def __init__(self, program, at_once=False):
        self.program = program
        self.at_once = at_once
        self.seen = set()
        self.waiting = {}  # pid → the socket it has to close first
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.is_set() and self.program.running():
            for pid, name in descendants(self.program.pid).items():
                if not name.startswith(CONTENT_PROCESS) or pid in self.seen:
                    continue
                self.seen.add(pid)
                # A process started after the program gave up shows its error page: spared,
                # unless every process is to die before it starts (then one that gets further on
                # a busy machine only delays the engine's abort).
                if not self.at_once and GAVE_UP in self.program.stderr_text():
                    self.stopped.set()
                    return
                self.waiting[pid] = None if self.at_once else launched(pid)
            for pid, socket in list(self.waiting.items()):
                # Its socket closed (the number may be reused by then): told.
                if socket is None or not socket.startswith("socket:") or launched(pid) != socket:
                    del self.waiting[pid]
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
            time.sleep(0.002)

    def stop(self):
        self.stopped.set()
        self.thread.join()


class ContentCrashTest(unittest.TestCase):
    def setUp(self):
        self.reports = PageReports(PAGE)
        self.program = None
        self.killer = None

    def tearDown(self):
        if self.killer:
            self.killer.stop()
        if self.program:
            self.program.close()
        self.reports.stop()

    def loads(self):
        with self.reports.lock:
            return self.reports.items.count("loaded")

    def test_a_content_process_that_dies_at_every_start_ends_on_the_error_page(self):
        self.program = Program("morvella_test_local_page", self.reports.url("/"))
        window_id = self.program.window()
        wait_until(lambda: self.loads() == 1, 30, "the page's first load")

        started = time.time()
        self.killer = Killer(self.program)
        screen = None
        while time.time() - started < 30:
            if not self.program.running():
                self.fail("the program ended: %s" % self.program.stderr_text())
            screen = Screen()
            if screen.find(RETRY_BUTTON)[1] > 1000:
                break
            time.sleep(0.2)
        else:
            self.fail("no error page within 30 s; screen in %s; stderr: %s" % (
                screen.save("content_crash_page_missing.png"), self.program.stderr_text()))
        screen.save("content_crash_page.png")
        self.assertTrue(self.killer.stopped.is_set())
        errors = self.program.stderr_text()
        self.assertEqual(errors.count(GAVE_UP), 1, errors)
        # The first end reloads, two more after pauses, then the error page's own process.
        self.assertLessEqual(len(self.killer.seen), 6, self.killer.seen)
        self.assertEqual(self.loads(), 1, "the page was never shown again while it crashed")

        # The cause is gone: Retry shows the page again.
        box, _ = screen.find(RETRY_BUTTON)
        x, y = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
        run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")
        wait_until(lambda: self.loads() == 2, 30, "the page after Retry")

        activate(window_id)
        run("xdotool", "key", "ctrl+q")
        status, errors = self.program.wait(30)
        self.assertEqual(status, 0, errors)
        saved = json.loads(read_text(self.program.state_file()))
        self.assertIn("main", saved)

    def test_the_window_state_is_saved_when_the_engine_gives_up_on_a_process_killed_at_start(self):
        # Killed before it could tell its process id, a content process makes the engine end the
        # whole program; the window state must be on disk by then.
        self.program = Program("morvella_test_local_page", self.reports.url("/"))
        self.program.window()
        wait_until(lambda: self.loads() == 1, 30, "the page's first load")
        self.assertEqual(read_text(self.program.state_file()), "")
        self.killer = Killer(self.program, at_once=True)
        wait_until(lambda: not self.program.running(), 90, "the engine's abort")
        status, errors = self.program.wait(30)
        self.assertNotEqual(status, 0, errors)
        self.assertIn("readPIDFromPeer", errors)
        self.assertTrue(read_text(self.program.state_file()), errors)
        saved = json.loads(read_text(self.program.state_file()))
        self.assertIn("main", saved)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
