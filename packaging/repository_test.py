#!/usr/bin/env python3
"""The signed apt repository end to end, on the machine's own apt and dpkg in a throwaway root
(packaging/testing/apt_root.py: an overlay over / in private mount, PID and network namespaces).

Outside, scripts/package makes the same build as versions 1.0.0 to 1.0.3, with a test repository
key in place of the publisher's; two OpenPGP keys are made, the publisher's and a stranger's.
Inside, nginx serves the repository over HTTPS on 127.0.0.1:443 under the release host's name
(a hosts entry and a test CA that apt trusts, both in the throwaway root only), and the
publisher keeps the repository with `morvella_release repo` and "publishes" by copying its
folder to nginx's. The steps run in order, as a shop computer lives through them:

1. apt-get update and apt-get install morvella bring 1.0.0, with the source entry and keyring;
2. the publisher adds 1.0.1: apt-get upgrade brings it and dpkg --verify is silent;
3. a repository signed by the stranger is refused with apt's signature error; 1.0.1 stays;
4. unattended-upgrade, set up with the README's Origins-Pattern line, brings 1.0.2 by itself;
5. 1.0.3 offered to 0 % of computers is kept back by apt-get upgrade; raised to 100 %, it comes,
   and an administrator's edit of the source entry survives that upgrade;
6. apt remove leaves no /opt/morvella; apt purge removes the source entry too.

Usage: repository_test.py BUILD_DIR   (root; exits 77 when the namespaces cannot be made)
"""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "testing"))
import apt_root  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PREPARED = "MORVELLA_REPOSITORY_PREPARED"
SHARED = os.environ.get(PREPARED, "")  # inside: what the outer run prepared
VERSIONS = ["1.0.0", "1.0.1", "1.0.2", "1.0.3"]
SOURCES = "/etc/apt/sources.list.d/morvella.sources"
KEYRING = "/usr/share/keyrings/morvella-archive-keyring.gpg"


def compiled_in(name):
    with open(os.path.join(ROOT, "src", "settings", "product.hpp")) as f:
        return re.search(name + r' =\s*"([^"]+)"', f.read()).group(1)


ENDPOINT = compiled_in("kUpdateEndpoint")
HOST = re.match(r"https://([^/:]+)/", ENDPOINT).group(1)
REPOSITORY_PATH = re.match(r"https://[^/]+(/.*)/releases/latest/download/latest\.json$",
                           ENDPOINT).group(1) + "/apt"


def readme_origins_line():
    """The unattended-upgrades line the README gives administrators."""
    with open(os.path.join(ROOT, "README.md")) as f:
        return re.search(r"^Unattended-Upgrade::Origins-Pattern.*$", f.read(), re.M).group(0)


def quiet(*argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                          **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(argv), done.returncode,
                                                        done.stdout[-3000:], done.stderr[-3000:]))
    return done.stdout


def gpg(home, *args):
    return quiet("gpg", "--batch", "--quiet", "--homedir", home, *args)


def make_key(home, name):
    """A passwordless signing key in its own keyring; answers its fingerprint."""
    os.makedirs(home, mode=0o700)
    gpg(home, "--passphrase", "", "--quick-gen-key", "%s <%s@example.com>" % (name, name),
        "ed25519", "sign", "1d")
    return re.search(r"^fpr:+([0-9A-F]+):", gpg(home, "--with-colons", "--list-keys"),
                     re.M).group(1)


def prepare(shared):
    """Outside: the keys and the four packages."""
    publisher, stranger = os.path.join(shared, "publisher"), os.path.join(shared, "stranger")
    keys = {"publisher": make_key(publisher, "publisher"), "stranger": make_key(stranger, "stranger")}
    public = os.path.join(shared, "publisher.asc")
    with open(public, "w") as f:
        f.write(gpg(publisher, "--armor", "--export", keys["publisher"]))
    debs = os.path.join(shared, "debs")
    os.makedirs(debs)
    for version in VERSIONS:
        env = dict(os.environ, MORVELLA_PACKAGE_VERSION=version, MORVELLA_ARCHIVE_KEY=public)
        made = quiet(os.path.join(ROOT, "scripts", "package"), BUILD, cwd=ROOT, env=env)
        shutil.copy(made.strip().splitlines()[-1], debs)
    with open(os.path.join(shared, "keys"), "w") as f:
        f.write("%(publisher)s %(stranger)s\n" % keys)
    for home in (publisher, stranger):  # the agents that key generation started
        quiet("gpgconf", "--homedir", home, "--kill", "gpg-agent")


class Host:
    """The release host inside the namespaces: a hosts entry, a test CA in the system bundle,
    and nginx serving `www` at the repository's path over HTTPS on 127.0.0.1:443."""

    def __init__(self, folder):
        self.folder = folder
        self.www = os.path.join(folder, "www")
        os.makedirs(self.www)
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        run = dict(cwd=folder)
        quiet("openssl", "req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days",
              "2", "-subj", "/CN=Morvella Repository Test CA", **run)
        with open(os.path.join(folder, "leaf.ext"), "w") as f:
            f.write("subjectAltName=DNS:%s\nbasicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n" % HOST)
        quiet("openssl", "req", "-new", *key, "-keyout", "leaf.key", "-out", "leaf.csr",
              "-subj", "/CN=" + HOST, **run)
        quiet("openssl", "x509", "-req", "-in", "leaf.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
              "-CAcreateserial", "-days", "1", "-extfile", "leaf.ext", "-out", "leaf.pem", **run)
        with open("/etc/ssl/certs/ca-certificates.crt", "a") as bundle:
            with open(os.path.join(folder, "ca.pem")) as ca:
                bundle.write(ca.read())
        with open("/etc/hosts", "w") as f:
            f.write("127.0.0.1 localhost\n127.0.0.1 %s\n" % HOST)
        config = os.path.join(folder, "nginx.conf")
        with open(config, "w") as f:
            f.write("""worker_processes 1;
user root;
pid %(folder)s/nginx.pid;
error_log %(folder)s/error.log;
events { worker_connections 64; }
http {
  access_log off;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:443 ssl;
    server_name %(host)s;
    ssl_certificate %(folder)s/leaf.pem;
    ssl_certificate_key %(folder)s/leaf.key;
    location %(path)s/ { alias %(www)s/; }
  }
}
""" % dict(folder=folder, host=HOST, path=REPOSITORY_PATH, www=self.www))
        self.nginx = subprocess.Popen(["nginx", "-c", config, "-g", "daemon off;"])
        deadline = time.monotonic() + 30
        while True:
            try:
                socket.create_connection(("127.0.0.1", 443), timeout=1).close()
                break
            except OSError:
                if self.nginx.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("nginx did not start: " + self.errors())
                time.sleep(0.05)

    def errors(self):
        with open(os.path.join(self.folder, "error.log")) as f:
            return f.read()

    def publish(self, repository):
        """What the publisher does: copies the repository's folder to the host."""
        shutil.rmtree(self.www)
        shutil.copytree(repository, self.www)


def apt(*args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    env.pop("SOURCE_DATE_EPOCH", None)  # apt applies no phasing to reproducible builds
    return subprocess.run(["apt-get", "-q", *args], capture_output=True, text=True,
                          stdin=subprocess.DEVNULL, env=env)


def installed_version():
    done = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", "morvella"],
                          capture_output=True, text=True)
    return done.stdout.replace("install ok installed ", "") if done.returncode == 0 else None


class Repository(unittest.TestCase):
    """The steps share one computer and run in the order of their names."""

    @classmethod
    def setUpClass(cls):
        shared = SHARED
        cls.debs = {v: glob.glob(os.path.join(shared, "debs", "morvella_%s_*.deb" % v))[0]
                    for v in VERSIONS}
        with open(os.path.join(shared, "keys")) as f:
            cls.publisher_key, cls.stranger_key = f.read().split()
        cls.homes = {"publisher": os.path.join(shared, "publisher"),
                     "stranger": os.path.join(shared, "stranger")}
        cls.repo = os.path.join(shared, "repo")
        apt_root.forget_package_sources()
        cls.host = Host(os.path.join(shared, "host"))

    @classmethod
    def tearDownClass(cls):
        cls.host.nginx.terminate()
        cls.host.nginx.wait()

    def release(self, *args, key="publisher", repo=None):
        return quiet(os.path.join(BUILD, "src", "release", "morvella_release"), "repo", *args,
                     "--repo", repo or self.repo, "--gnupg-home", self.homes[key], "--gpg-key",
                     self.publisher_key if key == "publisher" else self.stranger_key)

    def add(self, version, *args, key="publisher", repo=None):
        self.release("add", "--deb", self.debs[version], *args, key=key, repo=repo)

    def assert_apt(self, *args):
        done = apt(*args)
        self.assertEqual(done.returncode, 0, done.stdout[-3000:] + done.stderr[-3000:])
        self.assertNotIn("W:", done.stderr, done.stderr)
        return done

    def test_1_install_from_the_repository(self):
        self.add("1.0.0")
        self.host.publish(self.repo)
        # Subscribed by hand once, with the key the shop received; the package brings its own.
        with open("/etc/apt/sources.list.d/first.sources", "w") as f:
            f.write("Types: deb\nURIs: https://%s%s\nSuites: stable\nComponents: main\n"
                    "Signed-By: %s/publisher.asc\n" % (HOST, REPOSITORY_PATH, SHARED))
        self.assert_apt("update")
        self.assert_apt("install", "-y", "morvella")
        self.assertEqual(installed_version(), "1.0.0")
        os.remove("/etc/apt/sources.list.d/first.sources")
        with open(SOURCES) as f:
            entry = f.read()
        self.assertIn("URIs: https://%s%s\n" % (HOST, REPOSITORY_PATH), entry)
        self.assertIn("Signed-By: %s\n" % KEYRING, entry)
        keys = gpg(self.homes["stranger"], "--with-colons", "--show-keys", KEYRING)
        self.assertIn(self.publisher_key, keys)
        self.assertIn(SOURCES, quiet("dpkg-query", "--control-show", "morvella", "conffiles"))
        self.assert_apt("update")  # the package's own entry alone

    def test_2_upgrade_brings_the_next_version(self):
        self.add("1.0.1")
        self.host.publish(self.repo)
        self.assert_apt("update")
        self.assert_apt("upgrade", "-y")
        self.assertEqual(installed_version(), "1.0.1")
        verified = subprocess.run(["dpkg", "--verify", "morvella"], capture_output=True,
                                  text=True)
        self.assertEqual((verified.returncode, verified.stdout, verified.stderr), (0, "", ""))

    def test_3_a_repository_signed_by_another_key_is_refused(self):
        forged = os.path.join(SHARED, "forged")
        self.add("1.0.2", key="stranger", repo=forged)
        self.host.publish(forged)
        done = apt("update")
        said = done.stdout + done.stderr
        self.assertIn("GPG error: https://%s%s stable InRelease: The following signatures "
                      "couldn't be verified because the public key is not available: NO_PUBKEY %s"
                      % (HOST, REPOSITORY_PATH, self.stranger_key[-16:]), said)
        self.assertIn("The repository is not updated and the previous index files will be used",
                      said)
        self.assert_apt("upgrade", "-y")
        self.assertEqual(installed_version(), "1.0.1")
        self.host.publish(self.repo)

    def test_4_unattended_upgrades_with_the_readme_line(self):
        with open("/etc/apt/apt.conf.d/51morvella-upgrades", "w") as f:
            f.write(readme_origins_line() + "\n")
        with open("/etc/apt/apt.conf.d/52test-machine", "w") as f:  # a laptop on battery too
            f.write('Unattended-Upgrade::OnlyOnACPower "false";\n'
                    'Unattended-Upgrade::Skip-Updates-On-Metered-Connections "false";\n')
        self.add("1.0.2")
        self.host.publish(self.repo)
        self.assert_apt("update")
        done = subprocess.run(["unattended-upgrade"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(installed_version(), "1.0.2", done.stdout + done.stderr)

    def test_5_a_phased_version_waits_for_its_share(self):
        self.add("1.0.3", "--phased", "0")
        self.host.publish(self.repo)
        self.assert_apt("update")
        self.assertIn("(phased 0%)", quiet("apt-cache", "policy", "morvella"))
        self.assert_apt("upgrade", "-y")
        self.assertEqual(installed_version(), "1.0.2")
        # The administrator's own entry, kept across the upgrade that follows.
        with open(SOURCES, "a") as f:
            f.write("# checked by the shop's IT\n")
        with open(SOURCES) as f:
            edited = f.read()
        self.release("phase", "--phased", "100")
        self.host.publish(self.repo)
        self.assert_apt("update")
        self.assert_apt("upgrade", "-y")
        self.assertEqual(installed_version(), "1.0.3")
        with open(SOURCES) as f:
            self.assertEqual(f.read(), edited)
        # An administrator who deletes the entry keeps it deleted when the package comes again.
        os.remove(SOURCES)
        quiet("dpkg", "-i", self.debs["1.0.3"])
        self.assertFalse(os.path.exists(SOURCES))
        with open(SOURCES, "w") as f:
            f.write(edited)
        # The last three versions stay for a shop that goes back.
        pool = sorted(os.path.basename(p) for p in glob.glob(self.repo + "/pool/*/*/*.deb"))
        self.assertEqual([p.split("_")[1] for p in pool], ["1.0.1", "1.0.2", "1.0.3"])

    def test_6_remove_leaves_no_program_and_purge_no_entry(self):
        self.assert_apt("remove", "-y", "morvella")
        self.assertFalse(os.path.exists("/opt/morvella"), os.listdir("/opt"))
        self.assertTrue(os.path.exists(SOURCES))  # a configuration file: until purged
        # The key went with the package: apt no longer takes the repository's indexes.
        done = apt("update")
        self.assertIn("NO_PUBKEY " + self.publisher_key[-16:], done.stderr)
        self.assertIn("The repository is not updated", done.stderr)
        self.assert_apt("purge", "-y", "morvella")
        self.assertFalse(os.path.exists(SOURCES))
        self.assertFalse(os.path.exists(KEYRING))


if __name__ == "__main__":
    if apt_root.outside():
        reason = apt_root.unavailable()
        if reason:
            print("skipped: " + reason, file=sys.stderr)
            sys.exit(apt_root.SKIP)
        import tempfile
        with tempfile.TemporaryDirectory(prefix="morvella-repository-") as outside:
            os.chmod(outside, 0o755)  # apt reads the first key as its own user, _apt
            prepare(outside)
            sys.exit(apt_root.run_inside(env={PREPARED: outside},
                                         keep=[outside]))
    apt_root.enter()
    unittest.main(argv=sys.argv[:1], verbosity=2)
