"""The toolbox of the end-to-end tests and the benchmarks that drive the real program.

    server = ReportServer()                      # or a subclass with get() and post()
    program = Program(os.path.join(build, "morvella_test_local_app"),
                      program_environment(HOME=home, MORVELLA_TEST_PAGE_URL=server.url("/")))
    window = program.window()                    # its X window, through xdotool
    wait_until(lambda: "loaded" in server.items, 30, "the page's load")
    status, errors = program.wait()

ctest puts this folder on PYTHONPATH (cmake: morvella_e2e_test); scripts run by hand add it
themselves (bench/) or are run with PYTHONPATH=src/support/testing.
"""
import http.server
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

# Variables of the machine's session that would take the program's folders or requests elsewhere.
FOREIGN_VARIABLES = ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")
PROXY_VARIABLES = ("ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy")


def run(*args, timeout=20, env=None):
    """The standard output of a command, stripped; its status and errors are not looked at."""
    return subprocess.run(args, capture_output=True, text=True, timeout=timeout,
                          env=env).stdout.strip()


def wait_until(predicate, timeout=30, what=None, interval=0.05):
    """Polls `predicate` until it gives a true value and returns that value. The deadline only
    bounds a failure: past it, fails naming `what` when given, or returns the false value."""
    deadline = time.time() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.time() >= deadline:
            if what is not None:
                raise AssertionError("timed out after %gs waiting for %s" % (timeout, what))
            return value
        time.sleep(interval)


def remove_folder(path, timeout=30):
    """Removes the folder `path` with everything in it. The web engine's processes of a program
    that has just ended may still write into its home for a moment (the graphics driver's shader
    cache), so the removal is tried again until it holds."""
    def removed():
        shutil.rmtree(path, ignore_errors=True)
        return not os.path.lexists(path)
    wait_until(removed, timeout, "%s removed" % path, interval=0.1)


def read_text(path):
    """The text of a file another process writes, or "" while it does not exist."""
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


def read_lines(path):
    return read_text(path).splitlines()


def free_port():
    """A loopback TCP port that was free a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(process, timeout=30):
    """Ends a child (if any) with SIGTERM, then SIGKILL when it does not end within `timeout`."""
    if process is None:
        return
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
    process.wait()


def on_x_display():
    """Runs this script again under scripts/with-x when there is no X display (benchmarks)."""
    if not os.environ.get("DISPLAY"):
        root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
        os.execvp(os.path.join(root, "scripts", "with-x"), ["with-x", sys.executable] + sys.argv)


def program_environment(drop=(), **variables):
    """This machine's environment without the XDG folders (and the names in `drop`), with
    `variables` set: a program given its own HOME writes nothing of the machine's user."""
    env = {k: v for k, v in os.environ.items() if k not in FOREIGN_VARIABLES and k not in drop}
    env.update(variables)
    return env


class ReportServer:
    """A loopback HTTP server that test pages report to. GET answers what `get(path)` returns
    (bytes; None is a 404) with the `response_headers(path)`, POST hands the body to
    `post(path, body)` under `lock` and answers 204. Every answer allows any origin, so that
    pages of other origins may read it. With `tls` (an ssl.SSLContext) it speaks HTTPS."""

    content_type = None

    def __init__(self, port=0, tls=None):
        self.lock = threading.Lock()
        self.items = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requested(self.path, self.headers)
                body = outer.get(self.path)
                self.send_response(200 if body is not None else 404)
                self.send_header("Access-Control-Allow-Origin", "*")
                if outer.content_type:
                    self.send_header("Content-Type", outer.content_type)
                for name, value in outer.response_headers(self.path):
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body or b"")))
                self.end_headers()
                try:
                    self.wfile.write(body or b"")
                except BrokenPipeError:
                    pass  # the page went away with its window

            def do_POST(self):
                body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                with outer.lock:
                    outer.post(self.path, body)
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        if tls is not None:
            self.httpd.socket = tls.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path="/"):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def get(self, path):
        return b""

    def requested(self, path, headers):
        """Sees every GET request first, with its headers."""

    def response_headers(self, path):
        return []

    def post(self, path, body):
        """Keeps every posted body; subclasses sort them by path."""
        self.items.append((path, body))

    def wait(self, predicate, what, timeout=30):
        """Waits until `predicate(self)`, called under the lock, gives a true value; fails with
        what arrived so far."""
        def holds():
            with self.lock:
                return predicate(self)
        if wait_until(holds, timeout):
            return holds()
        with self.lock:
            raise AssertionError("%s did not happen; %s" % (what, self.describe()))

    def describe(self):
        return "got %r" % (self.items,)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class PageReports(ReportServer):
    """A page served at every path (or `pages[path]`); each POST to /report/WHAT adds WHAT."""

    content_type = "text/html"

    def __init__(self, page, pages=None, port=0, tls=None):
        self.page, self.pages = page, pages or {}
        super().__init__(port, tls)

    def get(self, path):
        return self.pages.get(path, self.page)

    def post(self, path, body):
        if path.startswith("/report/"):
            self.items.append(path[len("/report/"):])

    def wait_for(self, predicate, timeout=30):
        """The first report for which `predicate` holds."""
        return self.wait(lambda s: next((i for i in s.items if predicate(i)), None),
                         "a matching report", timeout)


class JsonReports(ReportServer):
    """Collects the JSON bodies pages post, by path (`posted["/result"]`); GET /next answers
    `next`, the command the page is to run now."""

    def __init__(self):
        self.posted = {}
        self.next = b""
        super().__init__()

    def get(self, path):
        return self.next if path == "/next" else b""

    def post(self, path, body):
        self.posted.setdefault(path, []).append(json.loads(body))
        self.on_post(path, self.posted[path][-1])

    def on_post(self, path, item):
        pass

    def describe(self):
        return "got %r" % (self.posted,)


class Program:
    """One run of a program: its standard error goes to a file (read at any time, never a full
    pipe), its standard output nowhere unless `stdout` is given."""

    def __init__(self, command, env=None, stdout=subprocess.DEVNULL, **popen):
        if isinstance(command, str):
            command = [command]
        self.stderr_file = tempfile.TemporaryFile()
        self.process = subprocess.Popen(command, env=env, stdout=stdout,
                                        stderr=self.stderr_file, **popen)
        self.pid = self.process.pid

    def stderr_text(self):
        self.stderr_file.seek(0)
        return self.stderr_file.read().decode(errors="replace")

    def running(self):
        return self.process.poll() is None

    def window(self, timeout=30):
        """Its first shown X window, once there is one."""
        def shown():
            found = windows_of(self.pid)
            if not found and not self.running():
                raise AssertionError("program ended early: %s" % self.stderr_text())
            return found
        return wait_until(shown, timeout, "a window", interval=0.1)[0]

    def wait(self, timeout=20):
        """Its exit status and what it wrote on standard error, once it ends."""
        status = self.process.wait(timeout=timeout)
        return status, self.stderr_text()

    def terminate(self, timeout=30):
        """SIGTERM and its exit status (SIGKILL past `timeout`)."""
        stop(self.process, timeout)
        return self.process.returncode

    def close(self):
        if self.running():
            self.process.kill()
        self.process.wait()
        for stream in (self.process.stdout, self.process.stdin):
            if stream:
                stream.close()
        self.stderr_file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class LocalApp:
    """morvella_test_local_app on a local page: the page's `files` copied into a fresh assets
    folder, a fresh HOME, and the page's address telling it its report server (`?report=URL`).
    close() stops the program and the server and removes both folders."""

    def __init__(self, build, server, files):
        self.build, self.server = build, server
        self.assets = tempfile.mkdtemp(prefix="morvella-assets-")
        self.home = tempfile.mkdtemp(prefix="morvella-home-")
        for path in files:
            shutil.copy(path, self.assets)
        self.program = None

    def environment(self, query="", drop=(), **variables):
        """The program's environment; `query` ("&name=value...") follows the report address."""
        return program_environment(
            drop, HOME=self.home, MORVELLA_TEST_ASSETS=self.assets,
            MORVELLA_TEST_PAGE_PATH="index.html?report=" + self.server.url("") + query,
            **variables)

    def start(self, query="", drop=(), **variables):
        self.program = Program(os.path.join(self.build, "morvella_test_local_app"),
                               self.environment(query, drop, **variables))
        return self.program

    def close(self):
        if self.program:
            self.program.close()
        self.server.stop()
        shutil.rmtree(self.assets, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)


# The X server, through xdotool, xwininfo and xprop.

def windows_of(pid):
    """The shown X windows of a process (by its _NET_WM_PID)."""
    return run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split()


def geometry(window_id):
    """(x, y, width, height) of the client window."""
    info = run("xwininfo", "-id", window_id)
    field = lambda name: int(re.search(name + r":\s+(-?\d+)", info).group(1))  # noqa: E731
    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def wm_state(window_id):
    return run("xprop", "-id", window_id, "_NET_WM_STATE")


def popup_menus(pid):
    """The process's shown pop-up menus (a menu bar's menu or a context menu)."""
    return [i for i in windows_of(pid) if "_NET_WM_WINDOW_TYPE_POPUP_MENU" in
            run("xprop", "-id", i, "_NET_WM_WINDOW_TYPE")]


def screen_size():
    match = re.search(r"dimensions:\s+(\d+)x(\d+)", run("xdpyinfo"))
    return int(match.group(1)), int(match.group(2))


def focused_window():
    return run("xdotool", "getwindowfocus")


def activate(window_id, timeout=30):
    """Gives the window the keyboard focus, as a person's click would, and waits for it."""
    run("xdotool", "windowactivate", "--sync", window_id)
    wait_until(lambda: focused_window() == window_id, timeout, "the keyboard focus")


def click(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y))
    run("xdotool", "click", "1")


def close_window(window_id):
    """The close button's request, through the window manager."""
    run("wmctrl", "-i", "-c", window_id)
