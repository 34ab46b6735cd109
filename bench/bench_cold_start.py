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
import http.server
import os
import statistics
import subprocess
import sys
import threading
import time

if not os.environ.get("DISPLAY"):
    here = os.path.dirname(os.path.abspath(__file__))
    os.execvp(os.path.join(here, "..", "scripts", "with-x"),
              ["with-x", sys.executable] + sys.argv)

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
PAGE = b"""<!doctype html><html><head><title>bench</title></head>
<body style="background:#2d6a4f;color:white;font:32px sans-serif"><h1>first paint</h1>
<script>addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(
  () => fetch('/painted', {method: 'POST'}))));</script></body></html>"""

painted = threading.Event()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        self.send_response(204)
        self.end_headers()
        if self.path == "/painted":
            painted.set()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
threading.Thread(target=server.serve_forever, daemon=True).start()
url = "http://127.0.0.1:%d/" % server.server_address[1]


def sample(command, env):
    painted.clear()
    start = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    ok = painted.wait(timeout=60)
    elapsed = (time.monotonic() - start) * 1000
    process.terminate()
    try:
        process.wait(timeout=10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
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
server.shutdown()
