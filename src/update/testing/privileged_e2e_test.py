#!/usr/bin/env python3
"""End-to-end tests of an update that only root may install, through the real pkexec and polkitd.

The test runs in mount and PID namespaces of its own. There it mounts its own /opt, polkit
rules and actions folders and /run over the machine's, starts a system bus and polkitd, and
installs a root-owned application in /opt/morvella: the application marker, the test variant of
the program (morvella_test_local_app), the test variant of the install helper and the helper's
key file. The program runs as the unprivileged user nobody; its local page (updater_e2e.js)
checks for an update on the loopback release server and runs download_and_install. The user may
not replace /opt/morvella, so the updater runs `pkexec /opt/morvella/morvella-install-helper`,
and polkit decides through the action com.morvella.desktop.install-update (the policy file of
the package) and a rule that each case writes:
  - a rule that allows it: the signed update is in place, owned by root, nobody else may write it;
  - a rule that denies it: the page is told, the old application is untouched;
  - a rule that wants an administrator: an agent (polkit_holding_agent.py) holds the answer while
    the user rewrites everything the updater staged in its temporary folders; the update
    installed afterwards is still exactly the signed archive.
Every process the test starts is stopped by its id; the mounts end with the namespace, and the
machine's own files are never touched.

Usage: privileged_e2e_test.py BUILD_DIR   (as root, on an X display: scripts/with-x)
Exits with 77 (skipped) when the machine cannot make the namespaces.
"""
import hashlib
import io
import json
import os
import platform
import queue
import re
import shutil
import signal
import stat
import subprocess
import sys
import tarfile
import tempfile
import threading
import time
import unittest

import updater_e2e_support as support
from e2e import stop, wait_until

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
SKIPPED = 77
INSIDE = "MORVELLA_PRIVILEGED_E2E_INSIDE"
NAMESPACES = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--mount-proc",
              "--kill-child"]

APP = "/opt/morvella"
ACTION = "com.morvella.desktop.install-update"
OLDER_ACTION = "com.morvella.desktop.install-older-update"
POLICIES = [os.path.join(support.ROOT, "packaging", action + ".policy")
            for action in (ACTION, OLDER_ACTION)]
AGENT = os.path.join(support.HERE, "polkit_holding_agent.py")
USER = "nobody"
FAILED_TEXT = "Failed to move the new app into place"
PLATFORM = "linux-" + platform.machine()
HELPER = "morvella-install-helper"
OLDER_HELPER = "morvella-install-older-helper"


def readme_rule():
    """The polkit rule that README.md gives administrators for the group staff."""
    with open(os.path.join(support.ROOT, "README.md")) as f:
        blocks = re.findall(r"```js\n(.*?)```", f.read(), re.S)
    rules = [b for b in blocks if '"%s"' % ACTION in b and 'isInGroup("staff")' in b]
    if len(rules) != 1:
        raise AssertionError("README.md gives %d rules for the group staff" % len(rules))
    return rules[0]


def app_marker(version, platform_key=PLATFORM):
    """The application marker of a release of this product."""
    return ("product=morvella\nversion=%s\nplatform=%s\n" % (version, platform_key)).encode()

ALLOW_RULE = """polkit.addRule(function(action, subject) {
    if (action.id == "%s" && subject.user == "%s") return polkit.Result.YES;
});""" % (ACTION, USER)
DENY_RULE = """polkit.addRule(function(action, subject) {
    if (action.id == "%s") return polkit.Result.NO;
});""" % ACTION
ADMIN_RULE = """polkit.addAdminRule(function(action, subject) { return ["unix-user:0"]; });
polkit.addRule(function(action, subject) {
    if (action.id == "%s") return polkit.Result.AUTH_ADMIN;
});""" % ACTION


def enter_namespaces():
    """Runs this file again as the first process of new mount and PID namespaces."""
    if os.geteuid() != 0:
        print("SKIP: mount namespaces need root here")
        sys.exit(SKIPPED)
    probe = subprocess.run(NAMESPACES + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: this machine cannot make namespaces: " + probe.stderr.strip())
        sys.exit(SKIPPED)
    os.environ[INSIDE] = "1"
    sys.stdout.flush()
    os.execvp(NAMESPACES[0], NAMESPACES + [sys.executable, os.path.abspath(__file__), BUILD])


def as_user(args):
    return ["setpriv", "--reuid=" + USER, "--regid=nogroup", "--init-groups", "--"] + args


class PrivateSystem:
    """This namespace's /opt, polkit configuration and system bus, and its polkitd."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.polkitd = None
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "morvella-opt", "/opt"],
                       check=True)
        # This namespace's own /run: its system bus lives there, and so does the install
        # helpers' lock, which tests running beside this one on the computer hold and wait for
        # too (this test's runs wait for it only briefly).
        subprocess.run(["mount", "-t", "tmpfs", "-o", "mode=755", "morvella-run", "/run"],
                       check=True)
        os.makedirs("/run/dbus")
        # polkitd reads rules as its own user from folders only it may read; both of the
        # machine's rules folders are covered, so only this test's rule decides.
        self.rules = self.own_folder("rules", "/etc/polkit-1/rules.d", owner="polkitd", mode=0o700)
        self.own_folder("default-rules", "/usr/share/polkit-1/rules.d", owner="polkitd",
                        mode=0o700)
        actions = self.own_folder("actions", "/usr/share/polkit-1/actions")
        for policy in POLICIES:
            shutil.copy(policy, actions)
        # The user is a member of the group staff here, as the shop's staff are.
        with open("/etc/group") as f:
            groups = [re.sub(r"^(staff:[^:]*:[^:]*:)(.*)$",
                             lambda m: m.group(1) + ",".join(filter(None, [m.group(2), USER])),
                             line) for line in f.read().splitlines()]
        if not any(line.startswith("staff:") for line in groups):
            groups.append("staff:x:50:" + USER)
        group_file = os.path.join(scratch, "group")
        with open(group_file, "w") as f:
            f.write("\n".join(groups) + "\n")
        os.chmod(group_file, 0o644)
        subprocess.run(["mount", "--bind", group_file, "/etc/group"], check=True)

        self.bus = subprocess.Popen(["dbus-daemon", "--system", "--nofork", "--nopidfile",
                                     "--nosyslog", "--print-address=1"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if not self.bus.stdout.readline().startswith("unix:"):
            raise AssertionError("the system bus did not start")

    def own_folder(self, name, mount_point, owner="root", mode=0o755):
        folder = os.path.join(self.scratch, name)
        os.mkdir(folder)
        shutil.chown(folder, owner)
        os.chmod(folder, mode)
        subprocess.run(["mount", "--bind", folder, mount_point], check=True)
        return folder

    def start_polkit(self, rule):
        """Starts polkitd with `rule` as the only rule (started anew so no reload can lag)."""
        self.stop_polkit()
        path = os.path.join(self.rules, "10-morvella-test.rules")
        with open(path, "w") as f:
            f.write(rule + "\n")
        shutil.chown(path, "polkitd")
        self.polkitd = subprocess.Popen(["/usr/lib/polkit-1/polkitd", "--no-debug"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def owned():
            if self.polkitd.poll() is not None:
                raise AssertionError("polkitd ended with %d" % self.polkitd.returncode)
            reply = subprocess.run(
                ["dbus-send", "--system", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.PolicyKit1"], capture_output=True, text=True)
            return "boolean true" in reply.stdout

        wait_until(owned, 60, "polkitd on the bus")

    def stop_polkit(self):
        stop(self.polkitd, 10)
        self.polkitd = None

    def stop(self):
        self.stop_polkit()
        stop(self.bus, 10)
        self.bus.stdout.close()


def digest(data):
    return hashlib.sha256(data).hexdigest()


def make_archive(path, version="1.2.0", platform_key=PLATFORM, with_helper=True):
    """Writes the update, an application folder with odd owners and modes and a link, and
    returns the snapshot the installed tree must equal: the same entries and bytes, owned by
    root, without group or other write and set-id bits. Its marker names `version` and
    `platform_key`; it holds the program and, `with_helper`, the helper and its name for older
    releases."""
    with open(os.path.join(BUILD, "morvella_test_install_helper"), "rb") as f:
        helper = f.read()
    entries = [("", tarfile.DIRTYPE, 0o755, b""),
               (".morvella-application", tarfile.REGTYPE, 0o644, app_marker(version, platform_key)),
               ("morvella", tarfile.REGTYPE, 0o755, b"#!/bin/sh\necho " + version.encode() + b"\n"),
               ("marker.txt", tarfile.REGTYPE, 0o666, b"new " + version.encode()),
               ("bin", tarfile.DIRTYPE, 0o777, b""),
               ("bin/payload.bin", tarfile.REGTYPE, 0o775, os.urandom(1024 * 1024)),
               ("bin/setuid-tool", tarfile.REGTYPE, 0o6755, b"#!/bin/sh\n"),
               ("bin/latest", tarfile.SYMTYPE, 0o777, b"payload.bin")]
    if with_helper:
        entries += [(HELPER, tarfile.REGTYPE, 0o755, helper),
                    (OLDER_HELPER, tarfile.SYMTYPE, 0o777, HELPER.encode())]
    expected = {}
    with tarfile.open(path, "w:gz") as tar:
        for name, kind, mode, data in entries:
            info = tarfile.TarInfo(("Morvella.app/" + name).rstrip("/"))
            info.type, info.mode, info.uid, info.gid = kind, mode, 1234, 1234
            if kind == tarfile.SYMTYPE:
                info.linkname = data.decode()
                tar.addfile(info)
                expected["./" + name] = ("link", digest(data), 0o777, 0, 0)
            else:
                info.size = len(data)
                tar.addfile(info, io.BytesIO(data))
                kind_name = "dir" if kind == tarfile.DIRTYPE else "file"
                expected[("./" + name).rstrip("/")] = (kind_name, digest(data), mode & 0o755, 0, 0)
    return expected


def snapshot(root):
    """Every entry under `root` (itself as "."): kind, digest of its bytes or link target, mode,
    owner, group."""

    def entry(path):
        info = os.lstat(path)
        if stat.S_ISLNK(info.st_mode):
            kind, data = "link", os.readlink(path).encode()
        elif stat.S_ISDIR(info.st_mode):
            kind, data = "dir", b""
        else:
            with open(path, "rb") as f:
                kind, data = "file", f.read()
        return kind, digest(data), stat.S_IMODE(info.st_mode), info.st_uid, info.st_gid

    tree = {".": entry(root)}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            tree["./" + os.path.relpath(path, root)] = entry(path)
    return tree


class HoldingAgent:
    """polkit_holding_agent.py for one process, with its lines read as they come."""

    def __init__(self, pid):
        self.process = subprocess.Popen(["/usr/bin/python3", AGENT, str(pid)],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.lines = queue.Queue()
        threading.Thread(target=lambda: [self.lines.put(line.strip())
                                         for line in self.process.stdout], daemon=True).start()

    def next_line(self, timeout=120):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError("the agent said nothing for %d s" % timeout) from None

    def answer(self, word):
        self.process.stdin.write(word + "\n")
        self.process.stdin.flush()

    def stop(self):
        self.process.stdin.close()
        stop(self.process, 10)
        self.process.stdout.close()


@unittest.skipUnless(os.environ.get(INSIDE) == "1", "runs inside its own namespaces")
class PrivilegedUpdate(unittest.TestCase):
    maxDiff = None  # trees are compared whole; their entries are short

    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="morvella-privileged-")
        os.chmod(cls.scratch, 0o755)
        cls.system = PrivateSystem(cls.scratch)
        os.mkdir(os.path.join(cls.scratch, "release"))
        cls.release = support.ReleaseServer(os.path.join(cls.scratch, "release"))
        cls.archive = os.path.join(cls.scratch, "release", "app.tar.gz")
        cls.expected = make_archive(cls.archive)
        signature = cls.release.sign(cls.archive)
        cls.signature = signature
        cls.routes = {"/app.tar.gz": {"file": cls.archive, "type": "application/gzip"},
                      "/latest.json": {"body": json.dumps(support.manifest(
                          "1.2.0", cls.release.url("/app.tar.gz"), signature))}}

        # What the user may read: the page, the test CA. What only the user may write: its home
        # and temporary folder.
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
        cls.system.stop()
        shutil.rmtree(cls.assets, ignore_errors=True)
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def setUp(self):
        self.program = self.agent = None
        self.release.set_routes(self.routes)
        self.install_old_application()
        self.old_tree = snapshot(APP)

    def tearDown(self):
        if self.agent is not None:
            self.agent.stop()
        stop(self.program, 10)
        self.system.stop_polkit()

    def install_old_application(self, version="1.0.0"):
        """A root-owned release `version` in /opt/morvella, as the package installs it."""
        shutil.rmtree(APP, ignore_errors=True)
        for name in os.listdir("/opt"):
            shutil.rmtree(os.path.join("/opt", name))
        os.makedirs(os.path.join(APP, "lib"), 0o755)
        os.chmod(APP, 0o755)
        files = {".morvella-application": app_marker(version), ".morvella-test-public-key":
                 self.release.public_key.encode(), "marker.txt": b"old 1.0.0",
                 "lib/only-in-1.0.0.txt": b"old"}
        for name, data in files.items():
            with open(os.path.join(APP, name), "wb") as f:
                f.write(data)
            os.chmod(os.path.join(APP, name), 0o644)
        for built, name in (("morvella_test_local_app", "morvella"),
                            ("morvella_test_install_helper", "morvella-install-helper")):
            shutil.copyfile(os.path.join(BUILD, built), os.path.join(APP, name))
            os.chmod(os.path.join(APP, name), 0o755)
        os.symlink(HELPER, os.path.join(APP, OLDER_HELPER))

    def serve(self, name, version, **archive_options):
        """Publishes a signed release `version` (make_archive's options) as the one the manifest
        offers; returns the snapshot its installation must give."""
        path = os.path.join(self.scratch, "release", name)
        expected = make_archive(path, version, **archive_options)
        self.release.set_routes({
            "/" + name: {"file": path, "type": "application/gzip"},
            "/latest.json": {"body": json.dumps(support.manifest(
                version, self.release.url("/" + name), self.release.sign(path)))}})
        return expected

    def start_program(self):
        env = support.program_environment(self.release, self.page, self.assets, self.home, APP,
                                          self.ca_file)
        for name in ("DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"):
            env.pop(name, None)  # root's: the user may not use them
        env.update(TMPDIR=self.user_tmp, USER=USER, LOGNAME=USER, NO_AT_BRIDGE="1")
        self.program_log = os.path.join(self.scratch, "program.log")
        with open(self.program_log, "w") as log:
            self.program = subprocess.Popen(as_user([os.path.join(APP, "morvella")]), env=env,
                                            stdin=subprocess.DEVNULL, stderr=log)

    def start_update(self, version="1.2.0", check_args=None):
        """Checks for the update and starts download_and_install; returns the page's step id."""
        summary = self.page.run("check", check_args, timeout=120)
        self.assertTrue(summary["ok"], summary["value"])
        self.assertEqual(summary["value"]["version"], version)
        return self.page.start("download_and_install", {"rid": summary["value"]["rid"]},
                               channel=True, quiet=True)

    def outcome(self, step):
        """The page's (ok, value) for `step`; a step that does not end fails with what the
        program wrote on its standard error (pkexec's and the helper's complaints land there)."""
        try:
            result = self.page.result(step, timeout=180)
        except AssertionError as error:
            with open(self.program_log) as f:
                raise AssertionError("%s; the program wrote:\n%s" % (error, f.read())) from None
        return result["ok"], result["value"]

    def assert_signed_update_installed(self):
        self.assertEqual(os.listdir("/opt"), ["morvella"], "nothing left beside the application")
        self.assertEqual(snapshot(APP), self.expected)
        self.assertEqual(os.listdir(self.user_tmp), [], "the temporary folders are gone")

    def test_allowed_by_a_rule(self):
        self.system.start_polkit(ALLOW_RULE)
        self.start_program()
        self.assertEqual(self.outcome(self.start_update()), (True, None))
        self.assert_signed_update_installed()
        self.assertIsNone(self.program.poll(), "the running program goes on")

    def test_denied_by_a_rule(self):
        self.system.start_polkit(DENY_RULE)
        self.start_program()
        self.assertEqual(self.outcome(self.start_update()), (False, FAILED_TEXT))
        self.assertEqual(snapshot(APP), self.old_tree)
        self.assertEqual(os.listdir("/opt"), ["morvella"])
        self.assertEqual(os.listdir(self.user_tmp), [])

    def test_staged_files_rewritten_while_authorisation_waits(self):
        self.system.start_polkit(ADMIN_RULE)
        self.start_program()
        self.agent = HoldingAgent(self.program.pid)
        self.assertEqual(self.agent.next_line(), "READY")
        step = self.start_update()
        self.assertEqual(self.agent.next_line(), "WAITING " + ACTION)
        self.assertEqual(snapshot(APP), self.old_tree, "nothing installed before the answer")

        # The user rewrites every file the updater staged (same sizes, other bytes) and adds one
        # to every staged folder.
        rewrite = """
import os, sys
count = 0
for folder, dirs, files in os.walk(sys.argv[1]):
    for name in files:
        path = os.path.join(folder, name)
        if os.path.isfile(path) and not os.path.islink(path):
            size = os.path.getsize(path)
            with open(path, "r+b") as f:
                f.write(b"X" * max(size, 1))
            count += 1
    if folder != sys.argv[1]:
        with open(os.path.join(folder, "added-by-user"), "wb") as f:
            f.write(b"not signed")
print(count)
"""
        rewritten = subprocess.run(as_user(["/usr/bin/python3", "-c", rewrite, self.user_tmp]),
                                   check=True, capture_output=True, text=True).stdout
        self.assertGreater(int(rewritten), 0, "the updater staged files the user could change")

        self.agent.answer("allow")
        self.assertEqual(self.agent.next_line(), "ANSWERED")
        self.assertEqual(self.outcome(step), (True, None))
        self.assert_signed_update_installed()

    # The helper run directly through pkexec by the user, with a request of the user's making.

    def request(self):
        with open(self.archive, "rb") as f:
            archive = f.read()
        signature = self.signature.encode()
        return (b"%d\n" % len(archive)) + archive + (b"%d\n" % len(signature)) + signature

    def shorten_helper_waits(self, input_deadline_ms, lock_wait_ms):
        """The test helper's waits, from a root-owned file in the installed application."""
        path = os.path.join(APP, ".morvella-test-helper-times")
        with open(path, "w") as f:
            f.write("%d %d\n" % (input_deadline_ms, lock_wait_ms))
        os.chmod(path, 0o644)
        self.old_tree = snapshot(APP)

    def start_helper(self):
        """pkexec HELPER as the user, its input and error output pipes of this test. A shell
        stands between: pkexec refuses to serve a child of this namespace's first process."""
        command = "/usr/bin/pkexec %s; exit $?" % HELPER_PATH
        shell = subprocess.Popen(as_user(["/bin/sh", "-c", command]),
                                 stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(shell.stderr.close)
        self.addCleanup(shell.stdin.close)
        self.addCleanup(stop, shell, 10)
        return shell

    def helper_of(self, shell):
        """The id of the helper that `shell` started, once it runs as root."""
        def started():
            if shell.poll() is not None:
                raise AssertionError("pkexec ended with %d: %s" % (
                    shell.returncode, shell.stderr.read().decode()))
            found = [pid for pid in helper_processes() if (proc_stat(pid) or (0, 0))[1] == shell.pid]
            return found[0] if found else None
        return wait_until(started, 60, "the helper of shell %d" % shell.pid)

    def wait_for_lock(self, shell):
        """The id of the helper that `shell` started, once it holds the helpers' lock."""
        helper = self.helper_of(shell)

        def held():
            if shell.poll() is not None:
                raise AssertionError("the helper ended with %d before it held the lock: %s" % (
                    shell.returncode, shell.stderr.read().decode()))
            return holds_helper_lock(helper)
        wait_until(held, 60, "the helper %d holding the lock" % helper)
        return helper

    def assert_untouched(self):
        self.assertEqual(snapshot(APP), self.old_tree)
        self.assertEqual(os.listdir("/opt"), ["morvella"])

    def test_ctrl_z_in_the_users_terminal_does_not_stop_the_helper(self):
        self.system.start_polkit(ALLOW_RULE)
        master, slave = os.openpty()
        terminal = os.ttyname(slave)
        os.close(slave)
        shutil.chown(terminal, USER)
        shell = subprocess.Popen(
            as_user(["/usr/bin/python3", "-c", JOB_SHELL, terminal, "/usr/bin/pkexec",
                     HELPER_PATH]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        witness = None
        try:
            job, witness = map(int, shell.stdout.readline().split())
            # The job leads its process group, so the helper goes on in a child with a session
            # of its own; both ignore the terminal.
            def worker_of_job():
                return [pid for pid in helper_processes() if (proc_stat(pid) or (0, 0))[1] == job]
            worker = wait_until(worker_of_job, 60, "the helper's run in a session of its own")[0]
            wait_until(lambda: holds_helper_lock(worker), 60, "the run holding the lock")
            self.assertEqual(proc_stat(worker)[3], worker, "the run leads its own session")
            for sent in ("-STOP", "-TSTP", "-CONT"):
                refused = subprocess.run(as_user(["/bin/kill", sent, str(worker)]),
                                         capture_output=True)
                self.assertNotEqual(refused.returncode, 0, "the user may signal the run")

            def suspended():
                os.write(master, b"\x1a")  # Ctrl+Z, typed again until the terminal acts on it
                return wait_until(lambda: proc_stat(witness)[0] == "T", 2)
            wait_until(suspended, 60, "Ctrl+Z stopping the job's witness")
            for pid in (job, worker):
                self.assertNotEqual(proc_stat(pid)[0], "T", "the helper %d is stopped" % pid)

            shell.stdin.write(self.request())
            shell.stdin.close()
            self.assertEqual(shell.stdout.readline().decode().strip(), "exited 0")
            self.assert_signed_update_installed()
        finally:
            if witness is not None:
                os.kill(witness, signal.SIGKILL)
            os.close(master)
            stop(shell, 10)
            shell.stdout.close()

    def test_input_that_announces_512_mib_then_stalls(self):
        self.system.start_polkit(ALLOW_RULE)
        self.shorten_helper_waits(3000, 60000)
        helper = self.start_helper()
        feed(helper.stdin, b"%d\n" % (512 << 20) + os.urandom(1 << 20))
        helper_pid = self.wait_for_lock(helper)
        started = time.monotonic()
        peak = 0
        while helper.poll() is None:
            peak = max(peak, resident_kib(helper_pid))
            time.sleep(0.02)
        took = time.monotonic() - started
        errors = helper.stderr.read().decode()
        self.assertEqual(helper.returncode, 1, errors)
        self.assertIn("the input did not end within 3 seconds", errors)
        self.assertLess(peak, 32 * 1024, "resident KiB at the peak")
        self.assertLess(took, 30, "it ended at its deadline, not the shipped one")
        self.assert_untouched()

    def test_two_runs_at_once_never_stage_together(self):
        self.system.start_polkit(ALLOW_RULE)
        self.shorten_helper_waits(60000, 1000)
        request = self.request()
        # The first run holds the lock while its input stalls; the second gives up waiting for it.
        stalled = self.start_helper()
        half = feed(stalled.stdin, request[:len(request) // 2])
        self.wait_for_lock(stalled)
        second = self.start_helper()
        _, errors = second.communicate(request, timeout=120)
        self.assertEqual(second.returncode, 1, errors)
        self.assertIn(b"another update is being installed", errors)
        self.assertIsNone(stalled.poll(), "the first run goes on meanwhile")
        self.assertEqual(staging_folders(), [])
        half.join()
        stalled.stdin.close()
        self.assertEqual(stalled.wait(timeout=120), 1)
        self.assertIn(b"the input ended inside the archive", stalled.stderr.read())
        self.assert_untouched()

        # Two complete requests at once: one after the other, never two staging folders.
        self.shorten_helper_waits(60000, 60000)
        most = [0]
        done = threading.Event()

        def watch():
            while not done.wait(0.001):
                most[0] = max(most[0], len(staging_folders()))
        watcher = threading.Thread(target=watch)
        watcher.start()
        runs = [self.start_helper() for _ in range(2)]
        writers = [feed(run.stdin, request) for run in runs]
        outcomes = []
        for run, writer in zip(runs, writers):
            writer.join()
            run.stdin.close()
            outcomes.append((run.wait(timeout=120), run.stderr.read().decode()))
        done.set()
        watcher.join()
        self.assertLessEqual(most[0], 1, "two runs staged at the same time")
        self.assertIn(0, [status for status, _ in outcomes], outcomes)
        for status, errors in outcomes:
            self.assertTrue(status == 0 or (status == 1 and "morvella-install-helper: " in errors),
                            outcomes)
        self.assertEqual(os.listdir("/opt"), ["morvella"])
        self.assertEqual(snapshot(APP), self.expected)



    def program_errors(self):
        with open(self.program_log) as f:
            return f.read()

    def test_staff_rule_installs_a_newer_release(self):
        self.system.start_polkit(readme_rule())
        self.start_program()
        self.assertEqual(self.outcome(self.start_update()), (True, None))
        self.assert_signed_update_installed()

    def test_staff_rule_never_installs_an_older_release(self):
        # The computer already holds 1.5.0 (the running program is still 1.0.0): the signed 1.2.0
        # is offered to the page, and the helper refuses it.
        self.install_old_application("1.5.0")
        self.old_tree = snapshot(APP)
        self.system.start_polkit(readme_rule())
        self.start_program()
        self.assertEqual(self.outcome(self.start_update()), (False, FAILED_TEXT))
        self.assertEqual(snapshot(APP), self.old_tree)
        self.assertEqual(os.listdir("/opt"), ["morvella"])
        self.assertIn("version 1.2.0 is not newer than the installed version 1.5.0",
                      self.program_errors())

    def test_older_release_installs_when_an_administrator_approves(self):
        expected = self.serve("older.tar.gz", "0.9.0")
        self.system.start_polkit(readme_rule())
        self.start_program()
        self.agent = HoldingAgent(self.program.pid)
        self.assertEqual(self.agent.next_line(), "READY")
        none = self.page.run("check", timeout=120)
        self.assertEqual((none["ok"], none["value"]), (True, None), "not offered unless allowed")
        step = self.start_update("0.9.0", {"allowDowngrades": True})
        # The rule for staff does not cover it: polkit asks for an administrator.
        self.assertEqual(self.agent.next_line(), "WAITING " + OLDER_ACTION)
        self.assertEqual(snapshot(APP), self.old_tree, "nothing installed before the answer")
        self.agent.answer("allow")
        self.assertEqual(self.agent.next_line(), "ANSWERED")
        self.assertEqual(self.outcome(step), (True, None))
        self.assertEqual(snapshot(APP), expected)
        self.assertEqual(os.listdir("/opt"), ["morvella"])

    def test_incomplete_and_foreign_releases_are_refused(self):
        self.system.start_polkit(readme_rule())
        self.start_program()
        cases = [("no-helper.tar.gz", {"with_helper": False}, "has no program file " + HELPER),
                 ("mac.tar.gz", {"platform_key": "darwin-x86_64"},
                  "the update is for the platform darwin-x86_64")]
        for name, options, error in cases:
            with self.subTest(name):
                self.serve(name, "1.2.0", **options)
                self.assertEqual(self.outcome(self.start_update()), (False, FAILED_TEXT))
                self.assertEqual(snapshot(APP), self.old_tree)
                self.assertEqual(os.listdir("/opt"), ["morvella"])
                self.assertEqual(os.listdir(self.user_tmp), [])
                self.assertIn(error, self.program_errors())

HELPER_PATH = os.path.join(APP, "morvella-install-helper")
HELPER_LOCK = "/run/morvella-install-helper.lock"
STAGING_PREFIX = ".morvella-update-"

# A job-control shell in miniature, run as the user: a session of its own on the terminal given,
# the program as the foreground job (leader of its own process group, as a shell makes it), and
# `sleep` in the same job as a witness of what the terminal sends the job. Prints the job's and
# the witness's ids, then how the job ended: "exited N", or "stopped" when the terminal stopped it.
JOB_SHELL = r"""
import os, signal, sys
terminal, program = sys.argv[1], sys.argv[2:]
os.setsid()
tty = os.open(terminal, os.O_RDWR)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
job = os.fork()
if job == 0:
    os.setpgid(0, 0)
    os.dup2(tty, 1)
    os.dup2(tty, 2)
    os.execvp(program[0], program)
try:
    os.setpgid(job, job)
except OSError:
    pass
witness = os.fork()
if witness == 0:
    os.setpgid(0, job)
    os.execvp("sleep", ["sleep", "600"])
os.tcsetpgrp(tty, job)
print(job, witness, flush=True)
_, status = os.waitpid(job, os.WUNTRACED)
print("stopped" if os.WIFSTOPPED(status) else "exited %d" % os.waitstatus_to_exitcode(status),
      flush=True)
"""


def proc_stat(pid):
    """(state, parent, process group, session) of a process, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except FileNotFoundError:
        return None
    return fields[0], int(fields[1]), int(fields[2]), int(fields[3])


def helper_processes():
    """The ids of the running install helpers."""
    found = []
    for name in os.listdir("/proc"):
        try:
            if name.isdigit() and os.readlink("/proc/%s/exe" % name) == HELPER_PATH:
                found.append(int(name))
        except OSError:
            pass
    return found


def resident_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except FileNotFoundError:
        pass
    return 0


def holds_helper_lock(pid):
    """Whether `pid` holds the helpers' lock (its flock in /proc/locks)."""
    try:
        inode = os.stat(HELPER_LOCK).st_ino
    except FileNotFoundError:
        return False
    with open("/proc/locks") as f:
        for line in f:
            fields = line.split()
            if "FLOCK" in fields and str(pid) in fields and fields[-3].endswith(":%d" % inode):
                return True
    return False


def staging_folders():
    return [name for name in os.listdir("/opt") if name.startswith(STAGING_PREFIX)]


def feed(pipe, data):
    """Writes `data` to `pipe` on a thread of its own (the reader may not read it all soon)."""
    def write():
        try:
            pipe.write(data)
            pipe.flush()
        except (BrokenPipeError, ValueError):
            pass
    writer = threading.Thread(target=write, daemon=True)
    writer.start()
    return writer


def main():
    if os.environ.get(INSIDE) != "1":
        enter_namespaces()
    # The first process of a PID namespace gets no default action for these signals.
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda *_: sys.exit(1))
    unittest.main(argv=sys.argv[:1], verbosity=2)


if __name__ == "__main__":
    main()
