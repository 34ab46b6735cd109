"""The catalogue test page in the real web view: a loopback server that collects the page's row
results and hands it calls to make, and the local test variant of the program started on it.

    with CataloguePage(build, rows=["rows_app.js"]) as page:
        page.wait_done()
        page.invoke("plugin:window|inner_size")      # -> {"width": ..., "height": ...}
"""
import http.server
import itertools
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def rows_files():
    """Every rows file next to the harness, in the order the page runs them."""
    return sorted(f for f in os.listdir(HERE) if f.startswith("rows_") and f.endswith(".js"))


def granted_names(build):
    """The granted command names of the shipped access data, as the program lists them."""
    program = os.path.join(build, "morvella_test_bridge_remote")
    out = subprocess.run([program], env=dict(os.environ, MORVELLA_TEST_LIST_GRANTED="1"),
                         capture_output=True, check=True, timeout=30).stdout
    return json.loads(out)


def run(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=20).stdout.strip()


class Server:
    def __init__(self):
        self.lock = threading.Lock()
        self.changed = threading.Condition(self.lock)
        self.results, self.done = [], None
        self.calls, self.answers = [], {}
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b""
                if self.path == "/next":
                    with outer.lock:
                        if outer.calls:
                            body = json.dumps(outer.calls.pop(0)).encode()
                self.send_response(200)
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                try:
                    self.wfile.write(body)
                except BrokenPipeError:
                    pass

            def do_POST(self):
                item = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))))
                with outer.changed:
                    if self.path == "/result":
                        outer.results.append(item)
                    elif self.path == "/done":
                        outer.done = item
                    elif self.path == "/answer":
                        outer.answers[item["id"]] = item
                    outer.changed.notify_all()
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def wait(self, predicate, what, timeout):
        with self.changed:
            if not self.changed.wait_for(lambda: predicate(self), timeout):
                raise AssertionError("%s did not happen; results so far: %r" % (what, self.results))
            return predicate(self)


class CataloguePage:
    """Starts morvella_test_local_app on the test page with the given rows files."""

    _ids = itertools.count(1)

    def __init__(self, build, rows, query=None, env=None):
        self.build = build
        self.assets = tempfile.mkdtemp(prefix="morvella-catalogue-")
        self.home = tempfile.mkdtemp(prefix="morvella-home-")
        tags = []
        for name in ["runner.js"] + list(rows):
            shutil.copy(os.path.join(HERE, name), self.assets)
            if name != "runner.js":
                tags.append('<script src="%s"></script>' % name)
        with open(os.path.join(HERE, "index.html")) as f:
            page = f.read().replace("<!-- rows -->", "\n".join(tags))
        with open(os.path.join(self.assets, "index.html"), "w") as f:
            f.write(page)
        self.server = Server()
        params = dict(report="http://127.0.0.1:%d" % self.server.port, home=self.home,
                      cwd=os.getcwd(), **(query or {}))
        self.environment = {k: v for k, v in os.environ.items()
                            if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME")}
        self.environment.update(HOME=self.home, MORVELLA_TEST_ASSETS=self.assets,
                                MORVELLA_TEST_PAGE_PATH="index.html?" + "&".join(
                                    "%s=%s" % item for item in params.items()),
                                **(env or {}))
        self.process = None

    def __enter__(self):
        self.stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen([os.path.join(self.build, "morvella_test_local_app")],
                                        env=self.environment, stderr=self.stderr)
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.stderr.close()
        self.server.httpd.shutdown()
        shutil.rmtree(self.assets, ignore_errors=True)
        shutil.rmtree(self.home, ignore_errors=True)

    def stderr_text(self):
        """What the program wrote on standard error so far (while the page is open)."""
        self.stderr.seek(0)
        return self.stderr.read().decode(errors="replace")

    def wait_done(self, timeout=90):
        self.server.wait(lambda s: s.done, "the page's rows", timeout)
        with self.server.lock:
            return list(self.server.results)

    def invoke(self, cmd, args=None, timeout=20):
        """Makes the page call `cmd`; returns the answer or raises with the rejection text."""
        call_id = next(self._ids)
        with self.server.changed:
            self.server.calls.append({"id": call_id, "cmd": cmd, "args": args or {}})
        answer = self.server.wait(lambda s: s.answers.get(call_id), "the answer to " + cmd,
                                  timeout)
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["answer"]

    def window(self):
        """The X window id of the program's window."""
        deadline = time.time() + 30
        while time.time() < deadline:
            ids = run("xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid))
            if ids:
                return ids.split()[0]
            time.sleep(0.1)
        raise AssertionError("no window appeared")
