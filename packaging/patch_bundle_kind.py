#!/usr/bin/env python3
"""Patches a program's 27-byte bundle-kind marker in place so that it names how the program was
installed: the shipped form ends in "UNK"; the packaging step writes "DEB".

Usage: patch_bundle_kind.py PROGRAM [ENDING]   (ENDING: DEB, RPM, APP, MSI or NSS; default DEB)
"""
import sys

SHIPPED = b"__MORVELLA_BUNDLE_KIND__UNK"


def patch(path, ending=b"DEB"):
    with open(path, "rb") as f:
        data = f.read()
    if data.count(SHIPPED) != 1:
        sys.exit("the bundle-kind marker must occur exactly once in %s" % path)
    with open(path, "wb") as f:
        f.write(data.replace(SHIPPED, SHIPPED[:-3] + ending))


if __name__ == "__main__":
    patch(sys.argv[1], sys.argv[2].encode() if len(sys.argv) > 2 else b"DEB")
