#!/usr/bin/env python3
"""A release made by the release tool reaches a running program: a new key pair and a release of
a folder (archive, signature checked with `minisign -V`, manifest), served by a loopback HTTPS
release server; the test variant morvella_test_local_app, holding the new public key, checks,
downloads and installs it through the updater commands from its local page, and the install
location then holds the released folder byte for byte.

Usage: release_e2e_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
HERE = os.path.dirname(os.path.abspath(__file__))
UPDATE_TESTING = os.path.join(HERE, "..", "update", "testing")
sys.path.insert(0, UPDATE_TESTING)
from updater_e2e_test import PageDriver, ReleaseServer  # noqa: E402

TOOL = os.path.join(BUILD, "src", "release", "morvella_release")


def run_tool(*args):
    done = subprocess.run([TOOL] + list(args), capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError("morvella_release %s failed: %s" % (args[0], done.stderr))
    return done.stdout


class ReleaseReachesTheProgram(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="morvella-release-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def test_keygen_publish_check_download_install(self):
        with open(self.path("password"), "w") as f:
            f.write("walk-in fridge\n")
        run_tool("keygen", "--public-key", self.path("release.pub"),
                 "--secret-key", self.path("release.key"), "--password-file", self.path("password"))
        self.assertEqual(os.stat(self.path("release.key")).st_mode & 0o777, 0o600)

        # The folder to release: a program, data in a subfolder, a link.
        app = self.path("build", "Morvella")
        os.makedirs(os.path.join(app, "share"))
        with open(os.path.join(app, "morvella"), "wb") as f:
            f.write(b"#!/bin/sh\necho 1.2.0\n" + os.urandom(200000))
        os.chmod(os.path.join(app, "morvella"), 0o755)
        with open(os.path.join(app, "share", "menu.json"), "w") as f:
            f.write('{"dishes": 12}')
        os.symlink("share/menu.json", os.path.join(app, "menu.json"))

        os.makedirs(self.path("server"))
        release = ReleaseServer(self.path("server"))
        self.addCleanup(release.stop)
        out = self.path("out")
        run_tool("publish", "--app", app, "--version", "1.2.0", "--notes", "New menu board",
                 "--url", release.url("/Morvella.tar.gz"), "--secret-key", self.path("release.key"),
                 "--password-file", self.path("password"), "--out", out)
        archive = os.path.join(out, "Morvella.tar.gz")
        subprocess.run(["minisign", "-V", "-p", self.path("release.pub"), "-m", archive,
                        "-x", archive + ".sig"], check=True, capture_output=True)
        release.set_routes({"/latest.json": {"file": os.path.join(out, "latest.json")},
                            "/Morvella.tar.gz": {"file": archive}})

        # The running program: the old version in its install location.
        installed = self.path("opt", "Morvella")
        os.makedirs(installed)
        with open(os.path.join(installed, "morvella"), "w") as f:
            f.write("old 1.0.0")
        open(os.path.join(installed, ".morvella-application"), "w").close()
        assets = self.path("assets")
        os.makedirs(assets)
        shutil.copy(os.path.join(UPDATE_TESTING, "updater_e2e.html"),
                    os.path.join(assets, "index.html"))
        shutil.copy(os.path.join(UPDATE_TESTING, "updater_e2e.js"), assets)
        page = PageDriver()
        self.addCleanup(page.httpd.shutdown)
        with open(self.path("release.pub"), "rb") as f:
            public_key = base64.b64encode(f.read()).decode()
        env = {k: v for k, v in os.environ.items()
               if k not in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "ALL_PROXY",
                            "all_proxy", "HTTPS_PROXY", "https_proxy")}
        env.update(HOME=self.path("home"), MORVELLA_TEST_ASSETS=assets,
                   MORVELLA_TEST_PAGE_PATH="index.html?report=http://127.0.0.1:%d" % page.port,
                   MORVELLA_TEST_UPDATE_ENDPOINT=release.url("/latest.json"),
                   MORVELLA_TEST_UPDATE_PUBKEY=public_key, MORVELLA_TEST_INSTALL_DIR=installed,
                   SSL_CERT_FILE=release.file("ca.pem"))
        program = subprocess.Popen([os.path.join(BUILD, "morvella_test_local_app")], env=env,
                                   stderr=subprocess.DEVNULL)
        self.addCleanup(program.wait)
        self.addCleanup(program.kill)

        checked = page.run("check")
        self.assertTrue(checked["ok"], checked["value"])
        self.assertEqual(checked["value"]["version"], "1.2.0")
        self.assertEqual(checked["value"]["body"], "New menu board")
        done = page.run("download_and_install", {"rid": checked["value"]["rid"]}, channel=True)
        self.assertTrue(done["ok"], done["value"])
        compared = subprocess.run(["diff", "-r", "--no-dereference",
                                   "--exclude=.morvella-application", app, installed],
                                  capture_output=True, text=True)
        self.assertEqual(compared.returncode, 0, compared.stdout + compared.stderr)
        # The released folder had no application marker; the release put one in, so the next
        # update may replace the folder again.
        self.assertTrue(os.path.isfile(os.path.join(installed, ".morvella-application")))
        self.assertEqual(os.readlink(os.path.join(installed, "menu.json")), "share/menu.json")
        self.assertEqual(os.stat(os.path.join(installed, "morvella")).st_mode & 0o777, 0o755)
        self.assertIsNone(program.poll(), "the running program keeps running")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
