#!/usr/bin/env python3
"""The Debian package end to end: made by scripts/package, checked by lintian, installed with
dpkg, the installed program started (a real window on the X display), then removed with nothing
left under /opt/morvella. Needs root and dpkg; exits 77 (skipped) otherwise.

Usage: package_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MARKER_PREFIX = b"__MORVELLA_BUNDLE_KIND__"
INSTALLED = "/opt/morvella/morvella"


def bundle_marker(path):
    """The 27-byte marker the program reads to name its bundle kind."""
    with open(path, "rb") as f:
        found = re.search(re.escape(MARKER_PREFIX) + b"[A-Z]{3}", f.read())
    return found.group(0) if found else b""


def remove_package():
    subprocess.run(["dpkg", "--purge", "morvella"], capture_output=True)


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        made = subprocess.run([os.path.join(ROOT, "scripts", "package"), BUILD], cwd=ROOT,
                              capture_output=True, text=True)
        if made.returncode != 0:
            raise AssertionError("scripts/package failed:\n" + made.stderr[-3000:])
        cls.deb = made.stdout.strip().splitlines()[-1]
        remove_package()

    def test_lintian_reports_no_errors(self):
        checked = subprocess.run(["lintian", "--fail-on", "error", self.deb],
                                 capture_output=True, text=True)
        print(checked.stdout, file=sys.stderr)
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)

    def test_install_start_and_remove(self):
        self.assertEqual(bundle_marker(os.path.join(BUILD, "morvella")),
                         MARKER_PREFIX + b"UNK", "the unpatched build says app")
        subprocess.run(["dpkg", "-i", self.deb], check=True, capture_output=True)
        try:
            self.assertEqual(bundle_marker(INSTALLED), MARKER_PREFIX + b"DEB")
            for path in ["/usr/share/applications/morvella.desktop",
                         "/usr/share/icons/hicolor/128x128/apps/morvella.png"]:
                self.assertTrue(os.path.isfile(path), path)
            self.assertIn("Exec=/opt/morvella/morvella",
                          open("/usr/share/applications/morvella.desktop").read())
            with tempfile.TemporaryDirectory(prefix="morvella-home-") as home:
                proc = subprocess.Popen([INSTALLED], env=dict(os.environ, HOME=home),
                                        stderr=subprocess.PIPE)
                try:
                    found = []
                    deadline = time.time() + 60
                    while not found and time.time() < deadline and proc.poll() is None:
                        time.sleep(0.2)
                        found = subprocess.run(
                            ["xdotool", "search", "--onlyvisible", "--pid", str(proc.pid)],
                            capture_output=True, text=True).stdout.split()
                    self.assertTrue(found, "no window; program %s" % proc.poll())
                    name = subprocess.run(["xdotool", "getwindowname", found[0]],
                                          capture_output=True, text=True).stdout.strip()
                    self.assertEqual(name, "Morvella")
                    self.assertIsNone(proc.poll())
                finally:
                    proc.terminate()
                    proc.wait(timeout=30)
        finally:
            remove_package()
        self.assertFalse(os.path.exists("/opt/morvella"), os.listdir("/opt"))
        listed = subprocess.run(["dpkg", "-s", "morvella"], capture_output=True)
        self.assertNotEqual(listed.returncode, 0, "still known to dpkg")


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("dpkg") is None:
        print("skipped: installing a package needs root and dpkg", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
