"""What the updater's end-to-end tests share: the driver of the local test page (updater_e2e.html,
updater_e2e.js), the loopback HTTPS release server with its certificates and minisign key pair,
and the environment the test variant morvella_test_local_app starts in.
"""
import base64
import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
CERTS_SCRIPT = os.path.join(ROOT, "src", "platform", "http", "testing", "make_test_certs.sh")


class PageDriver:
    """Hands the page one step at a time (/next) and collects its results (/result)."""

    def __init__(self):
        self.lock = threading.Lock()
        self.results = {}
        self.next = b""
        self.count = 0
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                with outer.lock:
                    body = outer.next if self.path == "/next" else b""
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
                with outer.lock:
                    outer.results[item["id"]] = item
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def start(self, command, args=None, channel=False, quiet=False):
        """Hands the page the step and returns its id without waiting for its result."""
        with self.lock:
            self.count += 1
            step_id = self.count
            self.next = json.dumps({"id": step_id, "command": command, "args": args or {},
                                    "channel": channel, "quiet": quiet}).encode()
        return step_id

    def result(self, step_id, timeout=90):
        """The result of the step `step_id`, once the page has sent it."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                if step_id in self.results:
                    return self.results[step_id]
            time.sleep(0.05)
        raise AssertionError("the page did not finish step %d" % step_id)

    def run(self, command, args=None, channel=False, timeout=90, quiet=False):
        return self.result(self.start(command, args, channel, quiet), timeout)

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class ReleaseServer:
    """release_server.py with its routes file, certificates and a minisign key pair."""

    def __init__(self, folder):
        self.folder = folder
        subprocess.run(["bash", CERTS_SCRIPT, folder], check=True)
        subprocess.run(["minisign", "-G", "-W", "-f", "-p", self.file("minisign.pub"),
                        "-s", self.file("minisign.key")], check=True, capture_output=True)
        with open(self.file("minisign.pub"), "rb") as f:
            self.public_key = base64.b64encode(f.read()).decode()
        self.set_routes({})
        self.process = subprocess.Popen(
            ["python3", "-S", os.path.join(HERE, "release_server.py"),
             "--cert", self.file("localhost.pem"), "--key", self.file("localhost.key"),
             "--routes", self.file("routes.json"), "--log", self.file("requests.log")],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        assert line.startswith("PORT "), line
        self.port = int(line.split()[1])

    def file(self, name):
        return os.path.join(self.folder, name)

    def url(self, path):
        return "https://localhost:%d%s" % (self.port, path)

    def set_routes(self, routes):
        with open(self.file("routes.next"), "w") as f:
            json.dump(routes, f)
        os.replace(self.file("routes.next"), self.file("routes.json"))

    def sign(self, path):
        """The Base64 text of a minisign signature file over the file at `path`."""
        subprocess.run(["minisign", "-S", "-s", self.file("minisign.key"), "-m", path,
                        "-x", path + ".minisig", "-t", "morvella test"],
                       check=True, capture_output=True)
        with open(path + ".minisig", "rb") as f:
            return base64.b64encode(f.read()).decode()

    def requests(self):
        """The paths of every request so far, in arrival order."""
        try:
            with open(self.file("requests.log")) as f:
                return [json.loads(line)["path"] for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def manifest(version, url, signature, pub_date="2025-06-01T10:00:00+05:30"):
    """An update manifest offering `url` for this desktop's platform key."""
    return {"version": version, "notes": "Faster tables", "pub_date": pub_date,
            "platforms": {"darwin-x86_64-app": {"url": url, "signature": signature}}}


def page_assets():
    """A new folder holding the test page as index.html and its script; the caller removes it."""
    assets = tempfile.mkdtemp(prefix="morvella-assets-")
    shutil.copy(os.path.join(HERE, "updater_e2e.html"), os.path.join(assets, "index.html"))
    shutil.copy(os.path.join(HERE, "updater_e2e.js"), assets)
    return assets


def program_environment(release, page, assets, home, install_dir, ca_file=None):
    """The environment of morvella_test_local_app for a page that `page` drives and updates that
    `release` serves into `install_dir`: this machine's environment without the variables that
    would take the program's folders or requests elsewhere."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ALL_PROXY",
                        "all_proxy", "HTTPS_PROXY", "https_proxy")}
    env.update(HOME=home, MORVELLA_TEST_ASSETS=assets,
               MORVELLA_TEST_PAGE_PATH="index.html?report=http://127.0.0.1:%d" % page.port,
               MORVELLA_TEST_UPDATE_ENDPOINT=release.url("/latest.json"),
               MORVELLA_TEST_UPDATE_PUBKEY=release.public_key,
               MORVELLA_TEST_INSTALL_DIR=install_dir,
               SSL_CERT_FILE=ca_file or release.file("ca.pem"))
    return env
