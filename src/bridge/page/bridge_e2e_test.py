#!/usr/bin/env python3
"""End-to-end tests of the bridge in the real web view, with page code written against the
page globals only (bridge_e2e.js). The page reports each check to a loopback server run here.

Usage: bridge_e2e_test.py BUILD_DIR [TEST...]   (on an X display: scripts/with-x)
"""
import glob
import json
import os
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

from e2e import Program, ReportServer, focused_window, read_text, run, wait_until, windows_of

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
HERE = os.path.dirname(os.path.abspath(__file__))


def read(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read()


class Server(ReportServer):
    """Serves the test page and collects the page's results."""

    def __init__(self, commands):
        self.results = {}
        self.done = threading.Event()
        self.files = {"/": read("bridge_e2e.html"), "/index.html": read("bridge_e2e.html"),
                      "/bridge_e2e.js": read("bridge_e2e.js"), "/commands.json": commands}
        super().__init__()

    def get(self, path):
        if path.startswith("/result/"):  # one page waits for another's result
            with self.lock:
                item = self.results.get(path[len("/result/"):])
            return json.dumps(item).encode() if item else None
        return self.files.get(path.split("?")[0])

    def post(self, path, body):
        if path == "/result":
            item = json.loads(body)
            self.results[item["name"]] = item
        elif path == "/done":
            self.done.set()


def move_and_resize(proc):
    """Moves, resizes and focuses the program's window through the X server."""
    found = wait_until(lambda: windows_of(proc.pid), 30, interval=0.1)
    for window in found[:1]:
        # Each step waits for the X server to show its effect before the next one.
        for args, done in ((["windowmove", "--sync", window, "40", "50"], None),
                           (["windowsize", "--sync", window, "700", "500"], None),
                           (["windowactivate", "--sync", window],
                            lambda: focused_window() == window),
                           (["windowmove", "--sync", window, "90", "70"], None)):
            run("xdotool", *args, timeout=30)
            if done is not None:
                wait_until(done, 30, "xdotool %s to have its effect" % " ".join(args))
    return bool(found)


def worker_sleeping(pid):
    """Whether one of the program's own worker threads (named like the program, unlike the
    engine's threads) is asleep in clock_nanosleep or nanosleep, as a slow command is."""
    name = read_text("/proc/%d/comm" % pid)
    for task in glob.glob("/proc/%d/task/*" % pid):
        if task.endswith("/%d" % pid) or read_text(task + "/comm") != name:
            continue
        if read_text(task + "/syscall").split()[:1] in (["230"], ["35"]):
            return True
    return False


def run_suite(variant, url_of, after=None, second_page_of=None):
    """Runs a variant until its page reports done; returns (results, stderr, still_running).
    `second_page_of(port)` names the page of a second window, when one is wanted."""
    program = os.path.join(BUILD, "morvella_test_bridge_" + variant)
    commands = subprocess.run([program], env=dict(os.environ, MORVELLA_TEST_LIST_GRANTED="1"),
                              capture_output=True, check=True).stdout.strip()
    server = Server(commands)
    env = dict(os.environ, MORVELLA_TEST_PAGE_URL=url_of(server.port))
    if second_page_of is not None:
        env["MORVELLA_TEST_SECOND_PAGE"] = second_page_of(server.port)
    with Program(program, env) as running:
        finished = server.done.wait(240)
        if after is not None:
            after(running.process)
        alive = running.running()
        running.process.kill()
        running.process.wait()
        stderr = running.stderr_text()
    server.stop()
    return finished, server.results, stderr, alive, commands


class BridgeEndToEnd(unittest.TestCase):
    def check_all(self, results, names):
        for name in names:
            with self.subTest(check=name):
                self.assertIn(name, results)
                self.assertTrue(results[name]["ok"], results[name].get("detail"))

    def test_remote_page(self):
        # Window events run the event machinery for a page that may not listen: no error.
        moved = []
        finished, results, stderr, alive, commands = run_suite(
            "remote", lambda port: "http://127.0.0.1:%d/index.html" % port,
            after=lambda proc: moved.append(move_and_resize(proc)))
        self.assertEqual(moved, [True])
        self.assertNotIn("panicked", stderr)
        self.assertTrue(finished, "page did not finish; results %r" % results)
        self.assertTrue(alive, "program ended; stderr:\n" + stderr[-2000:])
        self.assertEqual(len(json.loads(commands)), 96)
        self.check_all(results, ["globals", "runCallback", "refused-all", "print", "not-found",
                                 "channel-fetch", "wrong-key", "hostile-bodies",
                                 "malformed-requests", "malformed-envelopes"])
        mismatches = [l for l in stderr.splitlines() if "__HOST_INVOKE_KEY__" in l]
        self.assertTrue(any("wrong-key-x" in l for l in mismatches), stderr[-2000:])
        self.assertTrue(any("wrongwrongwrongwrong" in l for l in mismatches), stderr[-2000:])
        for name in ["hostile-bodies", "malformed-requests", "malformed-envelopes"]:
            print(name + ":", results.get(name, {}).get("detail"), file=sys.stderr)

    def test_local_page(self):
        finished, results, stderr, alive, _ = run_suite(
            "local", lambda port: "host://localhost/?report=http://127.0.0.1:%d" % port)
        self.assertTrue(finished, "page did not finish; results %r" % results)
        self.assertTrue(alive, "program ended; stderr:\n" + stderr[-2000:])
        names = ["globals", "fallback", "wrong-key", "channel-sizes", "channel-end",
                 "channel-threads", "resources-close"]
        for transport in ["scheme", "handler"]:
            names += [n + "-" + transport for n in
                      ["granted", "ungranted", "raw-payloads", "caller-headers", "answer-sizes",
                       "dropped", "reverse-order"]]
        self.check_all(results, names)


    def test_channel_data_belongs_to_its_web_view(self):
        # The first window's page queues channel data; the page of a second window tries its
        # id and is told "data not found"; the owner then fetches it.
        finished, results, stderr, alive, _ = run_suite(
            "local", lambda port: "host://localhost/?suite=owner&report=http://127.0.0.1:%d" % port,
            second_page_of=lambda port: "index.html?suite=foreign&report=http://127.0.0.1:%d"
            % port)
        self.assertTrue(finished, "page did not finish; results %r" % results)
        self.check_all(results, ["parked", "foreign-fetch", "own-fetch"])


class ExitWhileAWorkerAnswers(unittest.TestCase):
    """The program ends (SIGTERM) while a worker still runs a slow command that will need the
    main thread: status 0, the window-state file written, no sanitizer report."""

    def test_sigterm_during_a_slow_command(self):
        program = os.path.join(BUILD, "morvella_test_bridge_local")
        server = Server(b"[]")
        with tempfile.TemporaryDirectory(prefix="morvella-home-") as home:
            env = dict(os.environ, HOME=home,
                       MORVELLA_TEST_PAGE_URL="host://localhost/?suite=exit&report=http://127.0.0.1:%d"
                       % server.port)
            with Program(program, env) as running:
                def started():
                    self.assertTrue(running.running(), "program ended early")
                    return "slow-started" in server.results
                wait_until(started, 120)
                self.assertIn("slow-started", server.results)
                # The page reports before the command reaches the host: wait for the worker to
                # be inside it.
                wait_until(lambda: worker_sleeping(running.pid), 60, "the slow command's start",
                           interval=0.02)
                running.process.send_signal(signal.SIGTERM)
                status, stderr = running.wait(timeout=60)
            server.stop()
            self.assertEqual(status, 0, stderr[-3000:])
            for marker in ("AddressSanitizer", "LeakSanitizer", "runtime error:", "ThreadSanitizer"):
                self.assertNotIn(marker, stderr, stderr[-3000:])
            saved = [os.path.join(root, ".window-state.json")
                     for root, _, files in os.walk(home) if ".window-state.json" in files]
            self.assertEqual(len(saved), 1, "no window-state file")
            with open(saved[0]) as f:
                self.assertIn('"main"', f.read())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
