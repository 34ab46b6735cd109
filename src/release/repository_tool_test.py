#!/usr/bin/env python3
"""`morvella_release repo` on small packages made here: which versions it keeps (in Debian's
order, where 1.0.10 follows 1.0.9), what it refuses, and what it signs. Needs dpkg-deb,
apt-ftparchive and gpg; no root. (packaging/repository_test.py follows such a repository with
apt itself.)

Usage: repository_tool_test.py BUILD_DIR
"""
import glob
import lzma
import os
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
TOOL = os.path.join(BUILD, "src", "release", "morvella_release")


def run(*argv, check=True):
    done = subprocess.run(argv, capture_output=True, text=True, stdin=subprocess.DEVNULL)
    if check and done.returncode != 0:
        raise AssertionError("%s failed:\n%s%s" % (" ".join(argv), done.stdout, done.stderr))
    return done


class RepositoryTool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="morvella-repo-tool-")
        cls.home = os.path.join(cls.folder.name, "gnupg")
        os.makedirs(cls.home, mode=0o700)
        run("gpg", "--batch", "--quiet", "--homedir", cls.home, "--passphrase", "",
            "--quick-gen-key", "repo test <repo@example.com>", "ed25519", "sign", "1d")
        cls.keyring = os.path.join(cls.folder.name, "key.gpg")
        run("gpg", "--batch", "--quiet", "--homedir", cls.home, "--output", cls.keyring,
            "--export", "repo@example.com")

    @classmethod
    def tearDownClass(cls):
        run("gpgconf", "--homedir", cls.home, "--kill", "gpg-agent", check=False)
        cls.folder.cleanup()

    def setUp(self):
        self.repo = tempfile.mkdtemp(dir=self.folder.name, prefix="repo-")

    def deb(self, version, arch="amd64", description="test"):
        root = tempfile.mkdtemp(dir=self.folder.name)
        os.makedirs(os.path.join(root, "DEBIAN"))
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write("Package: morvella\nVersion: %s\nArchitecture: %s\nMaintainer: t <t@example.com>"
                    "\nDescription: %s\n" % (version, arch, description))
        path = os.path.join(self.folder.name, "%s_%s_%s.deb" % (description, version, arch))
        run("dpkg-deb", "--root-owner-group", "--build", root, path)
        return path

    def repo_tool(self, command, *args, check=True):
        return run(TOOL, "repo", command, "--repo", self.repo, "--gpg-key", "repo@example.com",
                   "--gnupg-home", self.home, *args, check=check)

    def add(self, *debs_and_options, check=True):
        args = []
        for item in debs_and_options:
            args += ["--deb", item] if item.endswith(".deb") else [item]
        return self.repo_tool("add", *args, check=check)

    def packages(self, arch="amd64"):
        with open(os.path.join(self.repo, "dists/stable/main/binary-%s/Packages" % arch)) as f:
            return f.read()

    def pool_versions(self):
        return sorted(os.path.basename(p).split("_")[1]
                      for p in glob.glob(os.path.join(self.repo, "pool/main/*/*.deb")))

    def test_keeps_the_newest_versions_in_debian_order(self):
        for version in ["1.0.8", "1.0.10", "1.0.9", "1.0.11"]:
            self.add(self.deb(version), "--keep", "3")
        self.assertEqual(self.pool_versions(), ["1.0.10", "1.0.11", "1.0.9"])
        self.assertEqual(sorted(re.findall(r"^Version: (.*)$", self.packages(), re.M)),
                         ["1.0.10", "1.0.11", "1.0.9"])

    def test_signs_release_and_indexes_every_architecture(self):
        self.add(self.deb("1.0.0"), self.deb("1.0.0", "arm64"))
        suite = os.path.join(self.repo, "dists", "stable")
        for how in (["InRelease"], ["Release.gpg", "Release"]):
            run("gpgv", "--keyring", self.keyring, *[os.path.join(suite, f) for f in how])
        with open(os.path.join(suite, "Release")) as f:
            release = f.read()
        for line in ["Origin: Morvella", "Label: Morvella", "Suite: stable", "Codename: stable",
                     "Architectures: amd64 arm64", "Components: main"]:
            self.assertIn(line + "\n", release)
        self.assertIn("main/binary-arm64/Packages", release)
        self.assertIn("Filename: pool/main/arm64/morvella_1.0.0_arm64.deb", self.packages("arm64"))

    def shares(self):
        """Each version in the index with its phased share (None: offered to all)."""
        found = {}
        for stanza in self.packages().strip().split("\n\n"):
            version = re.search(r"^Version: (.*)$", stanza, re.M).group(1)
            share = re.search(r"^Phased-Update-Percentage: (.*)$", stanza, re.M)
            found[version] = share.group(1) if share else None
        return found

    def test_the_phased_share_belongs_to_the_newest_version(self):
        self.add(self.deb("1.0.0"), "--phased", "10")
        self.assertEqual(self.shares(), {"1.0.0": "10"})
        self.repo_tool("phase", "--phased", "60")
        self.assertEqual(self.shares(), {"1.0.0": "60"})
        # Older versions carry no share: apt would hold back the upgrade by theirs too.
        self.add(self.deb("1.0.1"), "--phased", "0")
        self.assertEqual(self.shares(), {"1.0.0": None, "1.0.1": "0"})
        self.repo_tool("phase", "--phased", "100")
        self.assertEqual(self.shares(), {"1.0.0": None, "1.0.1": None})
        self.add(self.deb("1.0.2"), "--phased", "20")
        self.add(self.deb("1.0.3"))  # a new version without a share goes to everyone
        self.assertEqual(self.shares(), {"1.0.1": None, "1.0.2": None, "1.0.3": None})
        with open(os.path.join(self.repo, "dists/stable/main/binary-amd64/Packages.xz"), "rb") as f:
            self.assertEqual(lzma.decompress(f.read()).decode(), self.packages())

    def test_refusals(self):
        self.add(self.deb("1.0.0"))
        with open(os.path.join(self.repo, "dists/stable/InRelease")) as f:
            signed = f.read()
        cases = [
            (["add", "--deb", self.deb("1.0.0", description="rebuilt")],
             "morvella 1.0.0 (amd64) is in the repository already with other content"),
            (["add", "--deb", self.deb("1.0.1", "all")], "packages for all architectures"),
            (["add", "--deb", self.deb("1.0.1"), "--phased", "101"], "a percentage, 0 to 100"),
            (["add", "--deb", self.deb("1.0.1"), "--keep", "0"], "at least one version"),
            (["phase", "--phased", "50", "--package", "other"], "no package other in"),
            (["phase", "--phased", "half"], "--phased is not a whole number: half"),
        ]
        for (command, *args), message in cases:
            with self.subTest(args=args):
                done = self.repo_tool(command, *args, check=False)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(message, done.stderr)
        with open(os.path.join(self.repo, "dists/stable/InRelease")) as f:
            self.assertEqual(f.read(), signed)
        self.assertEqual(self.pool_versions(), ["1.0.0"])

    def test_a_wrong_key_leaves_no_signature(self):
        self.add(self.deb("1.0.0"))
        done = run(TOOL, "repo", "add", "--repo", self.repo, "--gpg-key", "nobody@example.com",
                   "--gnupg-home", self.home, "--deb", self.deb("1.0.1"), check=False)
        self.assertEqual(done.returncode, 1)
        self.assertIn("gpg failed", done.stderr)
        suite = os.path.join(self.repo, "dists", "stable")
        self.assertFalse(os.path.exists(os.path.join(suite, "InRelease")))
        self.assertFalse(os.path.exists(os.path.join(suite, "Release.gpg")))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
