"""A throwaway copy of the computer for tests that install packages with dpkg and apt for real.

The test runs again inside mount and PID namespaces of its own (run_inside_namespaces). There
overlay_system() lays overlays over /etc, /opt, /usr and /var: everything stays readable as it
is, and whatever dpkg, apt, maintainer scripts and triggers write (the package database, the
package's files, logs, caches) lands in a scratch folder instead, which ends with the namespace
and is removed by the outer process. The computer's own package state is never touched.

    if not package_root.inside():
        sys.exit(package_root.run_inside_namespaces(__file__, sys.argv[1:]))
    package_root.overlay_system(scratch)      # first, before other mounts under these folders
    subprocess.run(["apt-get", "install", "--yes", deb], check=True)

Needs root, unshare(1) and overlayfs; run_inside_namespaces answers 77 (skipped) otherwise.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
INSIDE = "MORVELLA_PACKAGE_ROOT_INSIDE"
SCRATCH = "MORVELLA_PACKAGE_ROOT_SCRATCH"
NAMESPACES = ["unshare", "--mount", "--propagation", "private", "--pid", "--fork", "--mount-proc",
              "--kill-child"]
OVERLAID = ["/etc", "/opt", "/usr", "/var"]


def inside():
    return os.environ.get(INSIDE) == "1"


def scratch():
    """The scratch folder the outer process made for this run (removed after it)."""
    return os.environ[SCRATCH]


def run_inside_namespaces(script, args):
    """Runs `script` with `args` as the first process of new mount and PID namespaces, with a
    new scratch folder; removes the folder afterwards and returns the exit status (77 when the
    namespaces or overlays cannot be made here)."""
    if os.geteuid() != 0:
        print("SKIP: installing packages in a throwaway root needs root")
        return SKIPPED
    probe = subprocess.run(NAMESPACES + ["true"], capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: this machine cannot make namespaces: " + probe.stderr.strip())
        return SKIPPED
    folder = tempfile.mkdtemp(prefix="morvella-package-root-")
    os.chmod(folder, 0o755)
    try:
        env = dict(os.environ, **{INSIDE: "1", SCRATCH: folder})
        sys.stdout.flush()
        return subprocess.run(NAMESPACES + [sys.executable, os.path.abspath(script)] + args,
                              env=env).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def mount_points():
    with open("/proc/self/mountinfo") as f:
        return [line.split()[4] for line in f]


def overlay_system(folder=None):
    """Overlays over OVERLAID whose changes go below `folder` (default: the scratch folder).
    A folder with a mount below it is refused: the overlay would hide that mount."""
    folder = folder or scratch()
    points = mount_points()
    for target in OVERLAID:
        below = [p for p in points if p.startswith(target + "/")]
        if below:
            raise AssertionError("cannot lay an overlay over %s: %s is mounted below it"
                                 % (target, below[0]))
    for target in OVERLAID:
        name = target.strip("/")
        upper = os.path.join(folder, "overlay", name, "upper")
        work = os.path.join(folder, "overlay", name, "work")
        os.makedirs(upper)
        os.makedirs(work)
        shutil.copystat(target, upper)
        subprocess.run(["mount", "-t", "overlay", "morvella-" + name, "-o",
                        "lowerdir=%s,upperdir=%s,workdir=%s" % (target, upper, work), target],
                       check=True)
