"""The catalogue test page in the real web view: a loopback server that collects the page's row
results and hands it calls to make, and the local test variant of the program started on it.

    with CataloguePage(build, rows=["rows_app.js"]) as page:
        page.wait_done()
        page.invoke("plugin:window|inner_size")      # -> {"width": ..., "height": ...}
"""
import itertools
import json
import os
import subprocess

from e2e import JsonReports, LocalApp, Program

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


class Server(JsonReports):
    """Row results on /result, the end of the rows on /done, answers to `calls` on /answer."""

    def __init__(self):
        self.results, self.done = [], None
        self.calls, self.answers = [], {}
        super().__init__()

    def get(self, path):
        if path == "/next":
            with self.lock:
                if self.calls:
                    return json.dumps(self.calls.pop(0)).encode()
        return b""

    def on_post(self, path, item):
        if path == "/result":
            self.results.append(item)
        elif path == "/done":
            self.done = item
        elif path == "/answer":
            self.answers[item["id"]] = item

    def describe(self):
        return "results so far: %r" % (self.results,)


class CataloguePage:
    """Starts morvella_test_local_app on the test page with the given rows files."""

    _ids = itertools.count(1)

    def __init__(self, build, rows, query=None, env=None):
        self.server = Server()
        self.app = LocalApp(build, self.server, [os.path.join(HERE, name)
                                                 for name in ["runner.js"] + list(rows)])
        self.assets, self.home = self.app.assets, self.app.home
        tags = ['<script src="%s"></script>' % name for name in rows]
        with open(os.path.join(HERE, "index.html")) as f:
            page = f.read().replace("<!-- rows -->", "\n".join(tags))
        with open(os.path.join(self.assets, "index.html"), "w") as f:
            f.write(page)
        params = dict(home=self.home, cwd=os.getcwd(), **(query or {}))
        self.environment = self.app.environment(
            "".join("&%s=%s" % item for item in params.items()), **(env or {}))
        self.program = None

    def __enter__(self):
        self.program = Program(os.path.join(self.app.build, "morvella_test_local_app"),
                               self.environment)
        self.app.program = self.program
        return self

    def __exit__(self, *exc):
        self.app.close()

    def stderr_text(self):
        """What the program wrote on standard error so far (while the page is open)."""
        return self.program.stderr_text()

    def wait_done(self, timeout=90):
        self.server.wait(lambda s: s.done, "the page's rows", timeout)
        with self.server.lock:
            return list(self.server.results)

    def invoke(self, cmd, args=None, timeout=20):
        """Makes the page call `cmd`; returns the answer or raises with the rejection text."""
        call_id = next(self._ids)
        with self.server.lock:
            self.server.calls.append({"id": call_id, "cmd": cmd, "args": args or {}})
        answer = self.server.wait(lambda s: s.answers.get(call_id), "the answer to " + cmd,
                                  timeout)
        if not answer["ok"]:
            raise RuntimeError(answer["error"])
        return answer["answer"]

    def window(self):
        """The X window id of the program's window."""
        return self.program.window()
