#!/usr/bin/env python3
"""End-to-end tests: logins survive a restart of the shipped program.

The program loads its compiled-in web-app host over HTTPS. This test stands in for that host: it
runs itself in private network and mount namespaces (unshare), where a hosts file maps the host
to 127.0.0.1, a CA bundle that adds a test CA replaces the system one, and a TLS server on
127.0.0.1:443 serves the web app with a certificate from that CA. The machine's own files stay
untouched: the mounts vanish with the namespace, and no other test can take the port.

Each run: the server's answer to the page sets a persistent login cookie (Max-Age of 30 days,
Secure, HttpOnly) and a session cookie; the page's script sets a persistent cookie of its own on
a key press that comes right before the Quit key (real keys through the X server). The next start's
first request shows which cookies were kept.
Runs on an X display with a window manager (scripts/with-x).
Usage: cookies_e2e_test.py BUILD_DIR
"""
import os
import re
import shutil
import sqlite3
import ssl
import stat
import subprocess
import sys
import tempfile
import unittest

from e2e import PageReports, Program, activate, run, remove_folder

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMESPACE_FLAG = "MORVELLA_COOKIE_TEST_NAMESPACE"
COOKIE_FILE = "cookies.sqlite"
MONTH = 30 * 24 * 3600


def compiled_in(name):
    with open(os.path.join(SOURCE, "src", "settings", "product.hpp")) as f:
        return re.search(name + r' = "([^"]+)"', f.read()).group(1)


WEB_APP_URL = compiled_in("kWebAppUrl")
HOST = re.match(r"https://([^/:]+)/", WEB_APP_URL).group(1)
IDENTIFIER = compiled_in("kIdentifier")

PAGE = b"""<!doctype html><title>cookies</title><body>cookies
<script>
addEventListener('keydown', (event) => {
  // Set right before the Quit key: it must still reach the disk.
  if (event.key === 'x') document.cookie = 'pref=dark; Max-Age=2592000; Path=/; Secure';
});
addEventListener('load', () => fetch('/report/loaded', {method: 'POST'}));
</script></body>"""


def namespaces():
    return ",".join(str(os.stat("/proc/self/ns/" + ns).st_ino) for ns in ("mnt", "net"))


def private_namespaces():
    """True only when the mount and network namespaces differ from those the test started in."""
    outer = os.environ.get(NAMESPACE_FLAG, "").split(",")
    return len(outer) == 2 and not set(outer) & set(namespaces().split(","))


def stand_in_for_the_host(directory):
    """Loopback up, the host on 127.0.0.1, a test CA trusted: inside the namespaces only."""
    if not private_namespaces():
        raise SystemExit("refusing to change /etc outside private namespaces")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # Name lookups with AI_ADDRCONFIG (the engine's) find nothing on a host whose only IPv4
    # address is 127.0.0.1; a second address on loopback makes IPv4 count as configured.
    subprocess.run(["ip", "addr", "add", "10.213.0.1/32", "dev", "lo"], check=True)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    quiet = dict(check=True, cwd=directory, capture_output=True)
    subprocess.run(["openssl", "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem",
                    "-days", "2", "-subj", "/CN=Morvella Cookie Test CA"], **quiet)
    with open(os.path.join(directory, "leaf.ext"), "w") as f:
        f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n" % HOST)
    subprocess.run(["openssl", "req", "-new", *key, "-keyout", "leaf.key", "-out", "leaf.csr",
                    "-subj", "/CN=" + HOST], **quiet)
    subprocess.run(["openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey",
                    "ca.key", "-CAcreateserial", "-days", "1", "-extfile", "leaf.ext", "-out",
                    "leaf.pem"], **quiet)
    system_bundle = "/etc/ssl/certs/ca-certificates.crt"
    bundle = os.path.join(directory, "bundle.crt")
    with open(bundle, "w") as out:
        with open(system_bundle) as f:
            out.write(f.read())
        with open(os.path.join(directory, "ca.pem")) as f:
            out.write(f.read())
    hosts = os.path.join(directory, "hosts")
    with open(hosts, "w") as f:
        f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % HOST)
    for source, target in ((bundle, system_bundle), (hosts, "/etc/hosts")):
        subprocess.run(["mount", "--bind", source, target], check=True)


class WebApp(PageReports):
    """The stand-in web app on 127.0.0.1:443: records each request's Cookie header."""

    def __init__(self, directory):
        self.requests = []  # (path, Cookie header or None)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(directory, "leaf.pem"),
                                os.path.join(directory, "leaf.key"))
        super().__init__(PAGE, port=443, tls=context)

    def requested(self, path, headers):
        with self.lock:
            self.requests.append((path, headers.get("Cookie")))

    def get(self, path):
        return PAGE if path == "/" else None

    def response_headers(self, path):
        if path != "/":
            return []
        return [("Cache-Control", "no-store"),
                ("Set-Cookie", "login=staff-7; Max-Age=%d; Path=/; Secure; HttpOnly; "
                 "SameSite=Lax" % MONTH),
                ("Set-Cookie", "visit=1; Path=/; Secure")]  # a session cookie

    def first_cookie_header(self):
        with self.lock:
            for path, cookie in self.requests:
                if path == "/":
                    return cookie
        return "no request"

    def wait_for_report(self, report, timeout=30):
        self.wait(lambda s: report in s.items, "a %r report" % report, timeout)

    def describe(self):
        return "requests %r" % (self.requests,)

    def forget(self):
        with self.lock:
            self.requests.clear()
            self.items.clear()


def cookies(header):
    return dict(part.strip().split("=", 1) for part in (header or "").split(";") if "=" in part)


class CookiesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.certs = tempfile.TemporaryDirectory(prefix="morvella-host-")
        stand_in_for_the_host(cls.certs.name)
        cls.web_app = WebApp(cls.certs.name)

    @classmethod
    def tearDownClass(cls):
        cls.web_app.stop()
        cls.certs.cleanup()

    def setUp(self):
        self.home = tempfile.TemporaryDirectory(prefix="morvella-home-")
        self.program = None
        self.web_app.forget()

    def tearDown(self):
        if self.program:
            self.program.close()
        remove_folder(self.home.name)
        self.home.cleanup()

    def start(self, program, store=None):
        env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
        env["HOME"] = self.home.name
        if store is not None:
            env["MORVELLA_TEST_DATA_STORE"] = store
        self.web_app.forget()
        if self.program:
            self.program.close()
        self.program = Program(os.path.join(BUILD, program), env)
        window_id = self.program.window()
        self.web_app.wait_for_report("loaded")
        return window_id

    def press_x_then_quit(self, window_id):
        """The page sets its cookie on the x key; the Quit key follows at once."""
        # The window manager marks the window active before it hands it the keyboard focus.
        activate(window_id)
        run("xdotool", "key", "--clearmodifiers", "x", "ctrl+q")
        status, errors = self.program.wait()
        self.assertEqual(status, 0, errors)

    def restart_and_read_cookies(self, program, store=None):
        first_window = self.start(program, store)
        self.assertEqual(self.web_app.first_cookie_header(), None)  # a fresh home
        self.press_x_then_quit(first_window)
        second_window = self.start(program, store)
        sent = self.web_app.first_cookie_header()
        self.press_x_then_quit(second_window)
        return sent

    def cookie_files(self, root):
        return [os.path.join(d, COOKIE_FILE) for d, _, files in os.walk(root) if COOKIE_FILE in files]

    def assert_logins_kept(self, sent):
        kept = cookies(sent)
        self.assertEqual(kept.get("login"), "staff-7", sent)  # from the server: HttpOnly, Secure
        self.assertEqual(kept.get("pref"), "dark", sent)  # from the page, right before Quit
        self.assertNotIn("visit", kept, sent)  # a session cookie ends with the process

    def test_default_store_keeps_cookies_in_the_application_data_directory(self):
        sent = self.restart_and_read_cookies("morvella")
        self.assert_logins_kept(sent)
        files = self.cookie_files(self.home.name)
        self.assertEqual(len(files), 1, files)
        self.assertEqual(os.path.basename(os.path.dirname(files[0])), IDENTIFIER)
        self.assertEqual(stat.S_IMODE(os.stat(files[0]).st_mode), 0o600)
        with sqlite3.connect("file:%s?mode=ro" % files[0], uri=True) as db:
            names = sorted(row[0] for row in db.execute("SELECT name FROM moz_cookies"))
        self.assertEqual(names, ["login", "pref"])

    def test_a_data_directory_store_keeps_its_cookies_there(self):
        store = os.path.join(self.home.name, "web-data")
        sent = self.restart_and_read_cookies("morvella_test_data_store", store)
        self.assert_logins_kept(sent)
        self.assertEqual(self.cookie_files(self.home.name), [os.path.join(store, COOKIE_FILE)])

    def test_a_damaged_database_is_set_aside_and_a_new_one_keeps_logins(self):
        folder = os.path.join(self.home.name, ".local", "share", IDENTIFIER)
        database = os.path.join(folder, COOKIE_FILE)
        for case in ("garbage", "truncated"):
            with self.subTest(case):
                shutil.rmtree(folder, ignore_errors=True)
                os.makedirs(folder, mode=0o700)
                if case == "garbage":
                    damaged = os.urandom(6000)
                else:
                    with sqlite3.connect(database) as db:
                        db.execute("CREATE TABLE moz_cookies (name TEXT, value TEXT)")
                        db.executemany("INSERT INTO moz_cookies VALUES (?, ?)",
                                       [("old%d" % i, "x" * 60) for i in range(300)])
                    with open(database, "rb") as f:
                        whole = f.read()
                    damaged = whole[:len(whole) // 2 + 100]
                with open(database, "wb") as f:
                    f.write(damaged)

                window_id = self.start("morvella")
                errors = self.program.stderr_text()
                self.press_x_then_quit(window_id)
                said = [line for line in errors.splitlines() if COOKIE_FILE in line]
                self.assertEqual(len(said), 1, errors)
                self.assertIn("damaged", said[0])
                second_window = self.start("morvella")
                sent = self.web_app.first_cookie_header()
                self.press_x_then_quit(second_window)
                self.assert_logins_kept(sent)
                aside = database + ".damaged"
                with open(aside, "rb") as f:
                    self.assertEqual(f.read(), damaged)  # kept beside it, untouched
                self.assertEqual(self.program.stderr_text().count(COOKIE_FILE), 0)

    def test_the_incognito_store_keeps_nothing(self):
        sent = self.restart_and_read_cookies("morvella_test_data_store", "incognito")
        self.assertIsNone(sent)
        self.assertEqual(self.cookie_files(self.home.name), [])


if __name__ == "__main__":
    if NAMESPACE_FLAG not in os.environ:
        os.environ[NAMESPACE_FLAG] = namespaces()  # the namespaces to leave behind
        os.execvp("unshare", ["unshare", "--net", "--mount", "--propagation", "private",
                              sys.executable, os.path.abspath(__file__)] + sys.argv[1:])
    unittest.main(argv=sys.argv[:1], verbosity=2)
