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
sys.path.insert(0, os.path.join(HERE, "..", "update", "testing"))
from e2e import Program  # noqa: E402
from updater_e2e_support import (PageDriver, ReleaseServer, page_assets,  # noqa: E402
                                 program_environment)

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
        assets = page_assets()
        self.addCleanup(shutil.rmtree, assets, True)
        page = PageDriver()
        self.addCleanup(page.stop)
        env = program_environment(release, page, assets, self.path("home"), installed)
        with open(self.path("release.pub"), "rb") as f:
            env["MORVELLA_TEST_UPDATE_PUBKEY"] = base64.b64encode(f.read()).decode()
        program = Program(os.path.join(BUILD, "morvella_test_local_app"), env)
        self.addCleanup(program.close)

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
        self.assertTrue(program.running(), "the running program keeps running")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
