#!/usr/bin/env python3
"""An update of a program installed from the Debian package stays the package manager's.

Runs in a throwaway root (testing/apt_root.py: an overlay over the computer's root in mount and
PID namespaces of its own, keeping the computer's network for the X display), with a system bus
and polkitd of its own and the package's polkit action (PrivateSystem of the privileged
end-to-end test). Each case
installs version 1.0.0 of a test variant's package with apt (testing/test_package.py: the
program patched to bundle kind "deb", the test helper that reads its key from the package).
  - the release tool publishes the 1.2.0 archive and package (both signed by plain minisign) in
    one manifest; the installed program, running as the unprivileged user nobody, checks and
    runs download_and_install from its page; the helper installs the package through pkexec:
    `dpkg -l` shows 1.2.0, `dpkg --verify` prints nothing, and `apt-get remove` leaves no
    /opt/morvella;
  - an older package offered to that page (allowDowngrades) needs an administrator's approval
    (the polkit action for older releases); refused, 1.0.0 stays;
  - fed straight to the helper as root: an older, an equal, a foreign, another product's, an
    unsigned package and an archive are all refused, and the package and its files stay.

Usage: package_update_e2e_test.py BUILD_DIR   (as root, on an X display: scripts/with-x)
Exits with 77 (skipped) where the namespaces cannot be made.
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "testing"))
sys.path.insert(0, os.path.join(HERE, "..", "src", "update", "testing"))
import apt_root  # noqa: E402
import privileged_e2e_test as privileged  # noqa: E402
import updater_e2e_support as support  # noqa: E402
from e2e import stop  # noqa: E402
from test_package import TestPackageFiles, machine_architecture  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
APP = "/opt/morvella"
HELPER = APP + "/morvella-install-helper"
TOOL = os.path.join(BUILD, "src", "release", "morvella_release")
USER = privileged.USER
FAILED_TEXT = privileged.FAILED_TEXT
QUIET_APT = dict(os.environ, DEBIAN_FRONTEND="noninteractive")


def run(args):
    done = subprocess.run(args, capture_output=True, text=True, env=QUIET_APT)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(args), done.returncode,
                                                        done.stdout[-2000:], done.stderr[-2000:]))
    return done.stdout


def installed():
    """(status, version) of the morvella package as dpkg -l lists it, or None."""
    listed = subprocess.run(["dpkg", "-l", "morvella"], capture_output=True, text=True)
    for line in listed.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 3 and fields[1] == "morvella":
            return fields[0], fields[2]
    return None


def write_archive(path, version):
    """An application archive of release `version` (an unpacked build's update), its marker
    written by the release tool for the tool's own platform."""
    marker = path + ".marker"
    run([TOOL, "marker", "--version", version, "--out", marker])
    with open(marker, "rb") as f:
        marker_text = f.read()
    os.remove(marker)
    with tarfile.open(path, "w:gz") as tar:
        for name, data in ((".morvella-application", marker_text),
                           ("version.txt", version.encode())):
            info = tarfile.TarInfo("Morvella/" + name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))


@unittest.skipIf(apt_root.outside(), "runs inside its own namespaces")
class PackageUpdate(unittest.TestCase):
    maxDiff = None

    @classmethod
    def setUpClass(cls):
        # Inside the throwaway root: everything written here goes with it.
        cls.scratch = tempfile.mkdtemp(prefix="morvella-package-update-")
        os.chmod(cls.scratch, 0o755)
        cls.system = privileged.PrivateSystem(cls.scratch)
        cls.release_dir = os.path.join(cls.scratch, "release")
        os.mkdir(cls.release_dir)
        cls.release = support.ReleaseServer(cls.release_dir)
        key = cls.release.public_key
        cls.files = TestPackageFiles(BUILD, os.path.join(cls.scratch, "files"))
        out = os.path.join(cls.scratch, "packages")
        os.mkdir(out)
        os.chmod(out, 0o755)
        cls.debs = {
            "1.0.0": cls.files.build("1.0.0", key, out),
            "1.2.0": cls.files.build("1.2.0", key, out),
            "0.9.0": cls.files.build("0.9.0", key, out),
            "foreign": cls.files.build("1.2.0", key, out, architecture="arm64"),
            "other": cls.files.build("1.2.0", key, out, name="morvella-tools"),
        }
        cls.archive = os.path.join(out, "Morvella.tar.gz")
        write_archive(cls.archive, "1.2.0")
        # Signed by another key: made by a second release server's key pair.
        other_dir = os.path.join(cls.scratch, "other-key")
        os.mkdir(other_dir)
        cls.other_signer = support.ReleaseServer(other_dir)

        cls.assets = support.page_assets()
        os.chmod(cls.assets, 0o755)
        cls.ca_file = os.path.join(cls.scratch, "ca.pem")
        shutil.copy(cls.release.file("ca.pem"), cls.ca_file)
        os.chmod(cls.ca_file, 0o644)
        cls.home = os.path.join(cls.scratch, "home")
        cls.user_tmp = os.path.join(cls.scratch, "tmp")
        for folder in (cls.home, cls.user_tmp):
            os.mkdir(folder, 0o700)
            shutil.chown(folder, USER, "nogroup")
        subprocess.run(["xhost", "+si:localuser:" + USER], check=True, capture_output=True)
        cls.page = support.PageDriver()

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["xhost", "-si:localuser:" + USER], capture_output=True)
        cls.page.stop()
        cls.release.stop()
        cls.other_signer.stop()
        cls.system.stop()
        shutil.rmtree(cls.assets, ignore_errors=True)

    def setUp(self):
        self.program = None
        subprocess.run(["dpkg", "--purge", "morvella"], capture_output=True)
        run(["apt-get", "install", "--yes", "--no-install-recommends", self.debs["1.0.0"]])
        self.assertEqual(installed(), ("ii", "1.0.0"))
        self.old_tree = privileged.snapshot(APP)

    def tearDown(self):
        stop(self.program, 10)
        self.system.stop_polkit()

    def publish_command(self, version, deb, out):
        """The release tool's publish of the archive of `version` and `deb`, both signed by plain
        minisign."""
        write_archive(self.archive, version)
        for path in (self.archive, deb):
            self.release.sign(path)
        return [TOOL, "publish", "--archive", self.archive, "--signature",
                self.archive + ".minisig", "--public-key", self.release.file("minisign.pub"),
                "--version", version, "--url", self.release.url("/Morvella.tar.gz"),
                "--deb", deb, "--deb-url", self.release.url("/morvella.deb"),
                "--deb-signature", deb + ".minisig", "--pub-date", "2026-12-18T09:00:00Z",
                "--out", out]

    def publish(self, version, deb):
        """The release tool's manifest for the archive and `deb`, served with both."""
        out = os.path.join(self.scratch, "out-" + version)
        shutil.rmtree(out, ignore_errors=True)
        run(self.publish_command(version, deb, out))
        self.release.set_routes({
            "/latest.json": {"file": os.path.join(out, "latest.json")},
            "/Morvella.tar.gz": {"file": os.path.join(out, "Morvella.tar.gz")},
            "/morvella.deb": {"file": os.path.join(out, os.path.basename(deb))}})
        with open(os.path.join(out, "latest.json")) as f:
            return json.load(f)

    def start_program(self):
        env = support.program_environment(self.release, self.page, self.assets, self.home, APP,
                                          self.ca_file)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)
        env.update(TMPDIR=self.user_tmp, USER=USER, LOGNAME=USER, NO_AT_BRIDGE="1")
        self.program_log = os.path.join(self.scratch, "program.log")
        with open(self.program_log, "w") as log:
            self.program = subprocess.Popen(privileged.as_user([APP + "/morvella"]), env=env,
                                            stdin=subprocess.DEVNULL, stderr=log)

    def update_from_page(self, version, check_args=None):
        """The page's check (it must offer `version`), then download_and_install: (ok, value)."""
        return self.outcome(self.start_update(version, check_args))

    def start_update(self, version, check_args=None):
        """The page's check (it must offer `version`), then the start of download_and_install;
        returns the page's step id."""
        summary = self.page.run("check", check_args, timeout=120)
        self.assertTrue(summary["ok"], summary["value"])
        self.assertEqual(summary["value"]["version"], version)
        return self.page.start("download_and_install", {"rid": summary["value"]["rid"]},
                               channel=True, quiet=True)

    def outcome(self, step):
        """The page's (ok, value) for `step`."""
        try:
            result = self.page.result(step, timeout=180)
        except AssertionError as error:
            with open(self.program_log) as f:
                raise AssertionError("%s; the program wrote:\n%s" % (error, f.read())) from None
        return result["ok"], result["value"]

    def assert_untouched(self):
        self.assertEqual(installed(), ("ii", "1.0.0"))
        self.assertEqual(privileged.snapshot(APP), self.old_tree)
        self.assertEqual(os.listdir("/opt"), ["morvella"], "no staging folder is left")

    def test_the_page_installs_the_newer_package_through_the_package_manager(self):
        # The release tool publishes only a package of this product, version and architecture.
        refused_out = os.path.join(self.scratch, "refused")
        for deb, text in ((self.debs["0.9.0"], "is morvella 0.9.0 for "),
                          (self.debs["other"], "is morvella-tools 1.2.0 for ")):
            refused = subprocess.run(self.publish_command("1.2.0", deb, refused_out),
                                     capture_output=True, text=True)
            self.assertEqual(refused.returncode, 1, refused.stderr)
            self.assertIn(text, refused.stderr)
            self.assertFalse(os.path.exists(os.path.join(refused_out, "latest.json")))
        manifest = self.publish("1.2.0", self.debs["1.2.0"])
        deb_keys = [k for k in manifest["platforms"] if k.endswith("-deb")]
        self.assertEqual(len(deb_keys), 1, manifest)
        self.assertTrue(manifest["platforms"][deb_keys[0]]["url"].endswith("/morvella.deb"))
        self.assertEqual(manifest["platforms"][deb_keys[0][:-4]]["url"],
                         self.release.url("/Morvella.tar.gz"), "the archive stays beside it")
        self.system.start_polkit(privileged.ALLOW_RULE)
        self.start_program()
        self.assertEqual(self.update_from_page("1.2.0"), (True, None))
        self.assertIn("/morvella.deb", self.release.requests(), "the package was downloaded")
        self.assertNotIn("/Morvella.tar.gz", self.release.requests())

        self.assertEqual(installed(), ("ii", "1.2.0"))
        verified = subprocess.run(["dpkg", "--verify", "morvella"], capture_output=True,
                                  text=True)
        self.assertEqual((verified.returncode, verified.stdout, verified.stderr), (0, "", ""))
        with open(APP + "/version.txt") as f:
            self.assertEqual(f.read(), "1.2.0")
        self.assertEqual(os.listdir("/opt"), ["morvella"], "no staging folder is left")
        self.assertEqual(os.listdir(self.user_tmp), [], "the temporary folders are gone")
        self.assertIsNone(self.program.poll(), "the running program goes on")
        stop(self.program, 10)

        run(["apt-get", "remove", "--yes", "morvella"])
        self.assertFalse(os.path.exists(APP), os.listdir("/opt"))

    def test_the_page_cannot_bring_back_an_older_package(self):
        # The rule lets the user install newer releases only. An older one goes to the helper's
        # name for older releases, whose polkit action asks for an administrator: nobody gives
        # that approval here, and the installed package stays.
        self.publish("0.9.0", self.debs["0.9.0"])
        self.system.start_polkit(privileged.ALLOW_RULE)
        self.start_program()
        agent = privileged.HoldingAgent(self.program.pid)
        self.addCleanup(agent.stop)
        self.assertEqual(agent.next_line(), "READY")
        step = self.start_update("0.9.0", {"allowDowngrades": True})
        self.assertEqual(agent.next_line(), "WAITING " + privileged.OLDER_ACTION)
        agent.answer("deny")
        self.assertEqual(agent.next_line(), "ANSWERED")
        self.assertEqual(self.outcome(step), (False, FAILED_TEXT))
        self.assert_untouched()

    def helper_run(self, update, signer=None):
        """Runs the installed helper as root on `update` signed by `signer`."""
        signer = signer or self.release
        with open(update, "rb") as f:
            data = f.read()
        request = privileged_request(data, signer.sign(update))
        return subprocess.run([HELPER], input=request, capture_output=True)

    def test_the_helper_refuses_what_is_not_a_newer_package_of_this_product(self):
        cases = [
            ("older", self.debs["0.9.0"], None,
             "the update's version 0.9.0 is not newer than the installed version 1.0.0"),
            ("equal", self.debs["1.0.0"], None,
             "the update's version 1.0.0 is not newer than the installed version 1.0.0"),
            ("foreign", self.debs["foreign"], None,
             "the update is a package for arm64, this computer is " + machine_architecture()),
            ("another product", self.debs["other"], None,
             "the update is the package morvella-tools, not morvella"),
            ("signed by another key", self.debs["1.2.0"], self.other_signer,
             "The signature was created with a different key than the one provided"),
            ("an archive", self.archive, None,
             "/opt/morvella was installed by the morvella package: only a package updates it"),
        ]
        for name, update, signer, text in cases:
            with self.subTest(name):
                done = self.helper_run(update, signer)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(text, done.stderr.decode())
                self.assert_untouched()


def privileged_request(data, signature):
    """The helper's input for `data` and the Base64 `signature` text."""
    signature = signature.encode()
    return (str(len(data)).encode() + b"\n" + data + str(len(signature)).encode() + b"\n" +
            signature)


def main():
    if apt_root.outside():
        sys.exit(apt_root.run_inside(network=True))
    apt_root.enter()
    import signal
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: sys.exit(1))
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
