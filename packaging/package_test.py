#!/usr/bin/env python3
"""The Debian package end to end: made by scripts/package, checked by lintian, installed with
dpkg (with the install helper, the application marker and the polkit action that lets pkexec run
the helper), the installed program started (a real window on the X display), then removed with
nothing left under /opt/morvella; and a test variant patched as the packaging step patches the
program answers the bundle kind "deb" to its page. Needs root and dpkg; exits 77 (skipped)
otherwise.

Usage: package_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import stat
import unittest
import xml.etree.ElementTree as ElementTree

from e2e import JsonReports, Program, run, wait_until

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
MARKER_PREFIX = b"__MORVELLA_BUNDLE_KIND__"
INSTALLED = "/opt/morvella/morvella"
HELPER = "/opt/morvella/morvella-install-helper"
MARKER = "/opt/morvella/.morvella-application"
POLICY = "/usr/share/polkit-1/actions/com.morvella.desktop.install-update.policy"
OLDER_POLICY = "/usr/share/polkit-1/actions/com.morvella.desktop.install-older-update.policy"
OLDER_HELPER = "/opt/morvella/morvella-install-older-helper"


def bundle_marker(path):
    """The 27-byte marker the program reads to name its bundle kind."""
    with open(path, "rb") as f:
        found = re.search(re.escape(MARKER_PREFIX) + b"[A-Z]{3}", f.read())
    return found.group(0) if found else b""


PAGE = b"""<!doctype html><html><body><script>
addEventListener('load', async function () {
  var report = new URLSearchParams(location.search).get('report');
  var answer;
  try { answer = await window.__HOST_INTERNALS__.invoke('plugin:app|bundle_type'); }
  catch (e) { answer = 'failed: ' + e; }
  fetch(report, { method: 'POST', mode: 'no-cors', body: JSON.stringify(answer) });
});
</script></body></html>"""


def bundle_type_answer(program):
    """What `plugin:app|bundle_type` answers to a local page of `program` (a test variant)."""
    server = JsonReports()
    with tempfile.TemporaryDirectory(prefix="morvella-page-") as assets:
        with open(os.path.join(assets, "index.html"), "wb") as f:
            f.write(PAGE)
        env = dict(os.environ, HOME=assets, MORVELLA_TEST_ASSETS=assets,
                   MORVELLA_TEST_PAGE_PATH="index.html?report=" + server.url("/"))
        with Program(program, env) as running:
            wait_until(lambda: server.posted or not running.running(), 60, interval=0.1)
    server.stop()
    return server.posted["/"][0] if server.posted else None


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

    def test_the_patched_program_says_deb(self):
        with tempfile.TemporaryDirectory(prefix="morvella-patched-") as folder:
            program = os.path.join(folder, "morvella_test_local_app")
            shutil.copy2(os.path.join(BUILD, "morvella_test_local_app"), program)
            self.assertEqual(bundle_type_answer(program), "app")
            subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "patch_bundle_kind.py"),
                            program, "DEB"], check=True)
            self.assertEqual(bundle_type_answer(program), "deb")

    def test_install_start_and_remove(self):
        self.assertEqual(bundle_marker(os.path.join(BUILD, "morvella")),
                         MARKER_PREFIX + b"UNK", "the unpatched build says app")
        subprocess.run(["dpkg", "-i", self.deb], check=True, capture_output=True)
        try:
            self.assertEqual(bundle_marker(INSTALLED), MARKER_PREFIX + b"DEB")
            for path in ["/usr/share/applications/morvella.desktop",
                         "/usr/share/icons/hicolor/128x128/apps/morvella.png"]:
                self.assertTrue(os.path.isfile(path), path)
            with open("/usr/share/applications/morvella.desktop") as entry:
                self.assertIn("Exec=/opt/morvella/morvella", entry.read())
            self.check_install_helper()
            with tempfile.TemporaryDirectory(prefix="morvella-home-") as home:
                with Program(INSTALLED, dict(os.environ, HOME=home)) as installed:
                    window = installed.window(timeout=60)
                    self.assertEqual(run("xdotool", "getwindowname", window), "Morvella")
                    self.assertTrue(installed.running())
                    installed.terminate()
        finally:
            remove_package()
        self.assertFalse(os.path.exists("/opt/morvella"), os.listdir("/opt"))
        listed = subprocess.run(["dpkg", "-s", "morvella"], capture_output=True)
        self.assertNotEqual(listed.returncode, 0, "still known to dpkg")


    def check_install_helper(self):
        """The helper is root's and only root's to change, the folder carries the marker naming
        the package's release, and each polkit action covers exactly one name of the helper."""
        for path, mode in [(HELPER, 0o755), (MARKER, 0o644)]:
            info = os.lstat(path)
            self.assertTrue(stat.S_ISREG(info.st_mode), path)
            self.assertEqual((info.st_uid, info.st_gid, stat.S_IMODE(info.st_mode)), (0, 0, mode),
                             path)
        with open(MARKER) as f:
            marker = f.read()
        version = subprocess.run(["dpkg-query", "-W", "-f=${Version}", "morvella"],
                                 capture_output=True, text=True, check=True).stdout
        platform = subprocess.run([os.path.join(BUILD, "src", "release", "morvella_release"),
                                   "platform"], capture_output=True, text=True,
                                  check=True).stdout.strip()
        self.assertEqual(marker, "product=morvella\nversion=%s\nplatform=%s-deb\n"
                         % (version, platform))
        self.assertEqual(os.readlink(OLDER_HELPER), "morvella-install-helper")
        usage = subprocess.run([HELPER, "--help"], capture_output=True, text=True)
        self.assertEqual(usage.returncode, 2, usage.stderr)
        action = ElementTree.parse(POLICY).getroot().find("action")
        self.assertEqual(action.get("id"), "com.morvella.desktop.install-update")
        self.assertEqual(action.findtext("message"),
                         "Authentication is required to install the Morvella update")
        self.assertEqual(
            {a.get("key"): a.text for a in action.findall("annotate")},
            {"org.freedesktop.policykit.exec.path": HELPER})
        self.assertEqual({d.tag: d.text for d in action.find("defaults")},
                         {"allow_any": "auth_admin", "allow_inactive": "auth_admin",
                          "allow_active": "auth_admin"})
        older = ElementTree.parse(OLDER_POLICY).getroot().find("action")
        self.assertEqual(older.get("id"), "com.morvella.desktop.install-older-update")
        self.assertEqual(
            {a.get("key"): a.text for a in older.findall("annotate")},
            {"org.freedesktop.policykit.exec.path": OLDER_HELPER})
        self.assertEqual({d.tag: d.text for d in older.find("defaults")},
                         {"allow_any": "auth_admin", "allow_inactive": "auth_admin",
                          "allow_active": "auth_admin"})


if __name__ == "__main__":
    if os.geteuid() != 0 or shutil.which("dpkg") is None:
        print("skipped: installing a package needs root and dpkg", file=sys.stderr)
        sys.exit(77)
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
