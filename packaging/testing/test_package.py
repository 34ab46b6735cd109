"""Debian packages of the test variant, built the way scripts/package builds the product's
package: the program (morvella_test_local_app, stripped, its bundle-kind marker patched to "deb")
and the test variant of the install helper in /opt/morvella, with the helper's name for older
releases (a link to it), the application marker naming the package's release (written by the
release tool, platform linux-<arch>-deb) and the helper's key file, a copyright file and the
md5sums that `dpkg --verify` checks.

    files = TestPackageFiles(build, scratch_folder)
    deb = files.build("1.2.0", public_key_text, out_folder)              # morvella, amd64
    other = files.build("1.2.0", key, out_folder, architecture="arm64")  # any control fields
"""
import hashlib
import os
import shutil
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def machine_architecture():
    return subprocess.run(["dpkg", "--print-architecture"], check=True, capture_output=True,
                          text=True).stdout.strip()


class TestPackageFiles:
    def __init__(self, build, folder):
        self.folder = folder
        self.tool = os.path.join(build, "src", "release", "morvella_release")
        os.makedirs(folder, exist_ok=True)
        self.program = os.path.join(folder, "morvella")
        shutil.copyfile(os.path.join(build, "morvella_test_local_app"), self.program)
        self.helper = os.path.join(folder, "morvella-install-helper")
        shutil.copyfile(os.path.join(build, "morvella_test_install_helper"), self.helper)
        for path in (self.program, self.helper):
            subprocess.run(["strip", "--strip-unneeded", path], check=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "packaging", "patch_bundle_kind.py"),
                        self.program, "DEB"], check=True)

    def build(self, version, public_key, out, name="morvella", architecture=None):
        """Builds the package and returns its path in `out`."""
        architecture = architecture or machine_architecture()
        root = os.path.join(self.folder, "root-%s-%s-%s" % (name, version, architecture))
        shutil.rmtree(root, ignore_errors=True)
        app = os.path.join(root, "opt", "morvella")
        doc = os.path.join(root, "usr", "share", "doc", name)
        for folder in (os.path.join(root, "DEBIAN"), app, doc):
            os.makedirs(folder, 0o755)
        files = {os.path.join(app, "morvella"): (self.program, 0o755),
                 os.path.join(app, "morvella-install-helper"): (self.helper, 0o755),
                 os.path.join(app, ".morvella-application"): (self.marker(version), 0o644),
                 os.path.join(app, ".morvella-test-public-key"): (public_key.encode(), 0o644),
                 os.path.join(app, "version.txt"): (version.encode(), 0o644),
                 os.path.join(doc, "copyright"): (b"Morvella test package\n", 0o644)}
        for path, (content, mode) in files.items():
            if isinstance(content, bytes):
                with open(path, "wb") as f:
                    f.write(content)
            else:
                shutil.copyfile(content, path)
            os.chmod(path, mode)
        # As in the product's package: only the polkit action for older releases reaches it.
        os.symlink("morvella-install-helper", os.path.join(app, "morvella-install-older-helper"))
        for folder, _, _ in os.walk(root):
            os.chmod(folder, 0o755)
        sums = []
        for path in sorted(files):
            with open(path, "rb") as f:
                sums.append("%s  %s\n" % (hashlib.md5(f.read()).hexdigest(),
                                          os.path.relpath(path, root)))
        with open(os.path.join(root, "DEBIAN", "md5sums"), "w") as f:
            f.writelines(sums)
        with open(os.path.join(root, "DEBIAN", "control"), "w") as f:
            f.write("Package: %s\nVersion: %s\nArchitecture: %s\n"
                    "Maintainer: Morvella <desktop@morvella.com>\nSection: misc\n"
                    "Priority: optional\nDescription: Morvella test variant\n"
                    " The test variant of the desktop program.\n" % (name, version, architecture))
        deb = os.path.join(out, "%s_%s_%s.deb" % (name, version, architecture))
        subprocess.run(["dpkg-deb", "--root-owner-group", "-Zgzip", "-z1", "--build", root, deb],
                       check=True, capture_output=True)
        shutil.rmtree(root)
        return deb

    def marker(self, version):
        """The application marker of the package's release, as scripts/package writes it."""
        platform = subprocess.run([self.tool, "platform"], check=True, capture_output=True,
                                  text=True).stdout.strip()
        path = os.path.join(self.folder, "marker")
        subprocess.run([self.tool, "marker", "--version", version, "--platform",
                        platform + "-deb", "--out", path], check=True, capture_output=True)
        with open(path, "rb") as f:
            return f.read()
