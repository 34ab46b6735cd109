"""What the updater's end-to-end tests share: the driver of the local test page (updater_e2e.html,
updater_e2e.js), the loopback HTTPS release server with its certificates and minisign key pair,
and the environment the test variant morvella_test_local_app starts in.
"""
import base64
import json
import os
import platform
import shutil
import subprocess
import tempfile

import e2e
from e2e import JsonReports, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
CERTS_SCRIPT = os.path.join(ROOT, "src", "platform", "http", "testing", "make_test_certs.sh")


class PageDriver(JsonReports):
    """Hands the page one step at a time (/next) and collects its results (/result)."""

    def __init__(self):
        self.results = {}
        self.count = 0
        super().__init__()

    def on_post(self, path, item):
        self.results[item["id"]] = item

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
        return self.wait(lambda s: s.results.get(step_id), "step %d" % step_id, timeout)

    def run(self, command, args=None, channel=False, timeout=90, quiet=False):
        return self.result(self.start(command, args, channel, quiet), timeout)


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

    def wait_for_request(self, path, count, what, timeout=30):
        """Waits until `path` has been asked for more than `count` times."""
        wait_until(lambda: self.requests().count(path) > count, timeout, what)


def manifest(version, url, signature, pub_date="2025-06-01T10:00:00+05:30"):
    """An update manifest offering `url` for this desktop's platform key."""
    return {"version": version, "notes": "Faster tables", "pub_date": pub_date,
            "platforms": {"linux-%s" % platform.machine(): {"url": url, "signature": signature}}}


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
    return e2e.program_environment(
        e2e.PROXY_VARIABLES, HOME=home, MORVELLA_TEST_ASSETS=assets,
        MORVELLA_TEST_PAGE_PATH="index.html?report=" + page.url(""),
        MORVELLA_TEST_UPDATE_ENDPOINT=release.url("/latest.json"),
        MORVELLA_TEST_UPDATE_PUBKEY=release.public_key, MORVELLA_TEST_INSTALL_DIR=install_dir,
        SSL_CERT_FILE=ca_file or release.file("ca.pem"))
