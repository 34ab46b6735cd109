#!/usr/bin/env python3
"""Cold start to first paint of a loopback page: Morvella against a bare WebKitGTK program.

Usage: bench/bench_cold_start.py [BUILD_DIR] [ROUNDS]   (needs an X display; scripts/with-x)

Both programs load the same page from a server started here. The page, once loaded, waits for
two animation frames (the first frame after load has then been painted) and posts to the
server; the time from spawning the process to that post is one sample. The programs run
alternately, ROUNDS times each after one warm-up round of each (so both find the same disk
cache), and the medians are compared. Morvella runs as its test variant, which is the shipped
program with the compiled-in URL pointing at the loopback page.
"""
import os
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "support", "testing"))
from e2e import PageReports, stop, on_x_display  # noqa: E402

on_x_display()

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
PAGE = b"""<!doctype html><html><head><title>bench</title></head>
<body style="background:#2d6a4f;color:white;font:32px sans-serif"><h1>first paint</h1>
<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
  () => fetch('/painted', {method: 'POST'}))));</script></body></html>"""


class FirstPaint(PageReports):
    def __init__(self):
        self.painted = threading.Event()
        super().__init__(PAGE)

    def post(self, path, body):
        if path == "/painted":
            self.painted.set()


server = FirstPaint()
painted = server.painted
url = server.url("/")


def sample(command, env):
    painted.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    ok = painted.wait(timeout=60)
    elapsed = (time.monotonic() - start) * 1000
    stop(process, timeout=10)
    if not ok:
        raise SystemExit("no paint from %s" % command[0])
    print("sample %s %.0f ms" % (os.path.basename(command[0]), elapsed), file=sys.stderr)
    return elapsed


env = dict(os.environ, MORVELLA_TEST_PAGE_URL=url)
env.pop("MORVELLA_TEST_EVENT_LOG", None)
morvella = [os.path.join(BUILD, "morvella_test_local_page")]
bare = [os.path.join(BUILD, "bench", "bench_bare_webkit"), url]
sample(morvella, env)
sample(bare, env)
times = {"morvella": [], "bare": []}
for _ in range(ROUNDS):
    times["morvella"].append(sample(morvella, env))
    times["bare"].append(sample(bare, env))
m = statistics.median(times["morvella"])
b = statistics.median(times["bare"])
print("figure cold_start_morvella = %d ms" % round(m))
print("figure cold_start_bare_webkit = %d ms" % round(b))
print("figure cold_start_ratio = %.2f x" % (m / b))
server.stop()
