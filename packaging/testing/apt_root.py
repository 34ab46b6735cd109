"""A throwaway root for tests that install packages with the machine's own dpkg and apt.

The test script runs twice. Outside, on the real machine, it prepares what needs the real
machine (building packages, say), then runs itself again in new mount, PID and (by default)
network namespaces. Inside, `enter()` mounts an overlay whose lower layer is the machine's root
and whose upper layer is a tmpfs of the namespace's own, and chroots into it: every write of
dpkg, apt and the package's scripts lands in that tmpfs and vanishes with the namespace, while
the machine's installed packages, libraries and tools are all there to use. The process is
PID 1 of its PID namespace, so every daemon it starts ends with it, and tools that compare their
root with PID 1's (apt's chroot check, ischroot) see a machine, not a chroot.

    import apt_root
    if apt_root.outside():
        deb = build_the_package()
        sys.exit(apt_root.run_inside(env={"DEB": deb}, keep=[os.path.dirname(deb)]))
    apt_root.enter()
    ...  # dpkg -i, apt-get install: the machine itself stays as it was

`unavailable()` tells, before any preparation, why the namespaces cannot be made (or None).
`scratch()` is a folder seen at the same path outside and inside (kept on the real disk until
the outer run ends): put there what both sides share. Paths passed as `keep` are bind-mounted
into the throwaway root at their own paths, so writes there reach the real files.
The outer run answers 77 (skipped) when it is not root or the namespaces or the overlay cannot
be made.
"""
import os
import shutil
import subprocess
import sys
import tempfile

_FLAG = "MORVELLA_APT_ROOT"  # the scratch folder, set for the inner run only
_KEEP = "MORVELLA_APT_ROOT_KEEP"
_OUTER = "MORVELLA_APT_ROOT_OUTER_NS"
_NETWORK = "MORVELLA_APT_ROOT_NETWORK"
SKIP = 77


def outside():
    """True in the outer run, on the real machine."""
    return _FLAG not in os.environ


def scratch():
    """The folder both runs share (inside only)."""
    return os.path.join(os.environ[_FLAG], "shared")


def _namespaces():
    return {ns: os.stat("/proc/self/ns/" + ns).st_ino for ns in ("mnt", "pid")}


def _skip(reason):
    print("skipped: " + reason, file=sys.stderr)
    return SKIP


def _flags(network):
    flags = ["--mount", "--pid", "--fork", "--mount-proc", "--propagation", "private"]
    return flags if network else flags + ["--net"]


def unavailable(network=False):
    """Why the namespaces cannot be made here, or None: for a script to skip (77) before it
    prepares anything."""
    if os.geteuid() != 0:
        return "a throwaway root needs root"
    for tool in ("unshare", "mount", "ip"):
        if shutil.which(tool) is None:
            return tool + " is missing"
    probe = subprocess.run(["unshare", *_flags(network), "true"], capture_output=True, text=True)
    if probe.returncode != 0:
        return "no private namespaces: " + probe.stderr.strip()
    return None


def run_inside(argv=None, env=None, keep=(), network=False):
    """Runs `argv` (this script with its arguments by default) in the namespaces and returns its
    exit status, or 77 when they cannot be made. With `network` the run keeps the machine's
    network; otherwise it has a network namespace of its own with only loopback, up."""
    reason = unavailable(network)
    if reason:
        return _skip(reason)
    argv = argv or [sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    flags = _flags(network)
    folder = tempfile.mkdtemp(prefix="morvella-apt-root-")
    try:
        os.makedirs(os.path.join(folder, "shared"))
        inner_env = dict(os.environ, **(env or {}))
        inner_env[_FLAG] = folder
        inner_env[_KEEP] = "\n".join(os.path.abspath(p) for p in keep)
        inner_env[_OUTER] = ",".join("%s=%d" % item for item in _namespaces().items())
        inner_env[_NETWORK] = "machine" if network else "own"
        return subprocess.run(["unshare", *flags, *argv], env=inner_env).returncode
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def _mount(*args):
    subprocess.run(["mount", *args], check=True, capture_output=True)


def enter():
    """Inside: mounts the overlay and chroots into it. Exits with 77 when the kernel refuses
    the overlay."""
    outer = dict(item.split("=") for item in os.environ[_OUTER].split(","))
    if any(int(outer[ns]) == ino for ns, ino in _namespaces().items()):
        raise SystemExit("refusing to change the machine: not in private namespaces")
    if os.getpid() != 1:
        raise SystemExit("the throwaway root needs its own PID namespace")
    folder = os.environ[_FLAG]
    layer, root = os.path.join(folder, "layer"), os.path.join(folder, "root")
    os.makedirs(layer, exist_ok=True)
    os.makedirs(root, exist_ok=True)
    _mount("-t", "tmpfs", "-o", "mode=0755", "tmpfs", layer)
    for name in ("upper", "work"):
        os.mkdir(os.path.join(layer, name))
    overlay = subprocess.run(
        ["mount", "-t", "overlay", "overlay", "-o",
         "lowerdir=/,upperdir=%s/upper,workdir=%s/work" % (layer, layer), root],
        capture_output=True, text=True)
    if overlay.returncode != 0:
        sys.exit(_skip("no overlay over /: " + overlay.stderr.strip()))
    _mount("--rbind", "/dev", os.path.join(root, "dev"))
    _mount("--rbind", "/sys", os.path.join(root, "sys"))
    _mount("-t", "proc", "proc", os.path.join(root, "proc"))
    kept = [p for p in os.environ.get(_KEEP, "").split("\n") if p] + [scratch()]
    for path in kept:
        target = root + path
        os.makedirs(target, exist_ok=True)
        _mount("--bind", path, target)
    os.chroot(root)
    os.chdir("/")
    if os.environ.get(_NETWORK) == "own":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def forget_package_sources():
    """Inside: leaves apt with no source and no downloaded index, so that it sees only what the
    test adds (the machine's own sources are out of reach in a private network anyway)."""
    for path in ("/etc/apt/sources.list",):
        if os.path.exists(path):
            os.remove(path)
    for folder in ("/etc/apt/sources.list.d", "/var/lib/apt/lists"):
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            if os.path.isfile(path) or os.path.islink(path):
                os.remove(path)
