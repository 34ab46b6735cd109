#!/usr/bin/env python3
"""End-to-end tests of the updater from a local page of the test variant morvella_test_local_app
(host://localhost, the shipped access table): its update endpoint and public key point at a
loopback HTTPS release server (release_server.py) with archives signed by the minisign tool, and
updates install into a fake application directory (MORVELLA_TEST_INSTALL_DIR). The page runs
each command with the page globals only (updater_e2e.js) and reports the answer and every
channel message it received.

Usage: updater_e2e_test.py BUILD_DIR   (on an X display with a window manager: scripts/with-x)
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time
import unittest

from e2e import Program, activate
from updater_e2e_support import (PageDriver, ReleaseServer, manifest, page_assets,
                                 program_environment)

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"


def make_archive(path, marker, extra_bytes):
    """A gzip tar of one top folder, as a release build packs the application."""
    with tarfile.open(path, "w:gz") as tar:
        for name, data in (("Morvella.app/marker.txt", marker.encode()),
                           ("Morvella.app/.morvella-application", b""),
                           ("Morvella.app/bin/payload.bin", extra_bytes)):
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755
            tar.addfile(info, io.BytesIO(data))


class UpdaterEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="morvella-updater-")
        cls.release = ReleaseServer(cls.work)
        cls.archive = os.path.join(cls.work, "app.tar.gz")
        make_archive(cls.archive, "new 1.2.0", os.urandom(3 * 1024 * 1024))
        cls.archive_size = os.path.getsize(cls.archive)
        cls.signature = cls.release.sign(cls.archive)
        with open(os.path.join(cls.work, "other.bin"), "wb") as f:
            f.write(b"not the archive")
        cls.bad_signature = cls.release.sign(os.path.join(cls.work, "other.bin"))
        cls.routes = {
            "/app.tar.gz": {"file": cls.archive, "type": "application/gzip"},
            "/chunked.tar.gz": {"file": cls.archive, "chunked": True},
            "/moved": {"status": 302, "headers": {"Location": "/app.tar.gz"}},
            "/stall.tar.gz": {"file": cls.archive, "stall_after": 100000},
        }
        cls.offer("1.2.0", "/app.tar.gz")

        # The application the update replaces: a folder with the old version's files.
        cls.app_dir = os.path.join(cls.work, "Applications", "Morvella")
        os.makedirs(os.path.join(cls.app_dir, "bin"))
        with open(os.path.join(cls.app_dir, "marker.txt"), "w") as f:
            f.write("old 1.0.0")
        # What makes the folder an application folder that the updater may replace.
        open(os.path.join(cls.app_dir, ".morvella-application"), "w").close()

        cls.assets = page_assets()
        cls.home = tempfile.mkdtemp(prefix="morvella-home-")
        cls.page = PageDriver()
        cls.program = Program(os.path.join(BUILD, "morvella_test_local_app"),
                              program_environment(cls.release, cls.page, cls.assets, cls.home,
                                                  cls.app_dir))

    @classmethod
    def tearDownClass(cls):
        cls.program.close()
        cls.page.stop()
        cls.release.stop()
        for folder in (cls.work, cls.assets, cls.home):
            shutil.rmtree(folder, ignore_errors=True)

    @classmethod
    def offer(cls, version, path, signature=None, pub_date="2025-06-01T10:00:00+05:30"):
        offered = manifest(version, cls.release.url(path), signature or cls.signature, pub_date)
        routes = dict(cls.routes)
        routes["/latest.json"] = {"body": json.dumps(offered)}
        cls.release.set_routes(routes)

    def check(self, **args):
        result = self.page.run("check", args)
        self.assertTrue(result["ok"], result["value"])
        return result["value"]

    def download(self, rid, command="download", **args):
        args["rid"] = rid
        return self.page.run(command, args, channel=True)

    def assert_progress(self, messages, content_length, finished=True):
        """Started, one Progress per chunk, Finished (when `finished`), then the end notice."""
        indices = [m["index"] for m in messages]
        self.assertEqual(indices, list(range(len(messages))), "in send order")
        self.assertEqual(messages[-1].get("end"), True)
        events = [m["message"] for m in messages[:-1]]
        self.assertEqual(events[0], {"event": "Started", "data": {"contentLength": content_length}})
        progress = events[1:-1] if finished else events[1:]
        self.assertTrue(progress)
        self.assertTrue(all(e["event"] == "Progress" for e in progress), events)
        if finished:
            self.assertEqual(events[-1], {"event": "Finished"})
        return sum(e["data"]["chunkLength"] for e in progress)

    def test_1_check_download_and_install(self):
        summary = self.check()
        self.assertEqual(list(summary), ["rid", "currentVersion", "version", "date", "body",
                                         "rawJson"])
        self.assertEqual(summary["currentVersion"], "1.0.0")
        self.assertEqual(summary["version"], "1.2.0")
        self.assertEqual(summary["date"], "2025-06-01T10:00:00+05:30")
        self.assertEqual(summary["body"], "Faster tables")
        self.assertEqual(summary["rawJson"]["pub_date"], "2025-06-01T10:00:00+05:30")
        # Two checks, two offers.
        second = self.check()
        self.assertNotEqual(second["rid"], summary["rid"])

        result = self.download(summary["rid"])
        self.assertTrue(result["ok"], result["value"])
        total = self.assert_progress(result["messages"], self.archive_size)
        self.assertEqual(total, self.archive_size)
        bytes_rid = result["value"]
        self.assertIsInstance(bytes_rid, int)

        # A wrong bytes rid is named; nothing is installed.
        wrong = self.page.run("install", {"updateRid": summary["rid"],
                                          "bytesRid": summary["rid"]})
        self.assertEqual(wrong["value"], "The resource id %d is invalid." % summary["rid"])

        installed = self.page.run("install", {"updateRid": summary["rid"], "bytesRid": bytes_rid})
        self.assertTrue(installed["ok"], installed["value"])
        self.assertIsNone(installed["value"])
        with open(os.path.join(self.app_dir, "marker.txt")) as f:
            self.assertEqual(f.read(), "new 1.2.0")
        self.assertEqual(os.path.getsize(os.path.join(self.app_dir, "bin", "payload.bin")),
                         3 * 1024 * 1024)
        self.assertEqual(sorted(os.listdir(os.path.dirname(self.app_dir))), ["Morvella"])
        # The old program keeps running and answering.
        self.assertIsNone(self.program.process.poll())
        again = self.page.run("install", {"updateRid": summary["rid"], "bytesRid": bytes_rid})
        self.assertEqual(again["value"], "The resource id %d is invalid." % bytes_rid)
        self.assertTrue(self.download(summary["rid"])["ok"])

    def test_2_chunked_and_redirected_downloads(self):
        for path, length in (("/chunked.tar.gz", None), ("/moved", self.archive_size)):
            self.offer("1.2.0", path)
            result = self.download(self.check()["rid"])
            self.assertTrue(result["ok"], "%s: %s" % (path, result["value"]))
            self.assertEqual(self.assert_progress(result["messages"], length), self.archive_size)

    def test_3_failed_downloads(self):
        self.offer("1.2.0", "/missing.tar.gz")
        result = self.download(self.check()["rid"])
        self.assertFalse(result["ok"])
        self.assertTrue(result["value"].endswith("404 Not Found`"), result["value"])
        self.assertEqual(result["value"],
                         "`Download request failed with status: 404 Not Found`")
        self.assertEqual(result["messages"], [{"end": True, "index": 0}])

        # A bad signature: the whole progress first, then the failure.
        self.offer("1.2.0", "/app.tar.gz", signature=self.bad_signature)
        rid = self.check()["rid"]
        for command in ("download", "download_and_install"):
            result = self.download(rid, command)
            self.assertEqual((result["ok"], result["value"]),
                             (False, "The signature verification failed"))
            self.assertEqual(self.assert_progress(result["messages"], self.archive_size),
                             self.archive_size)

        # The server stalls in the middle of the body; the download's time-out ends it.
        self.offer("1.2.0", "/stall.tar.gz")
        started = time.time()
        result = self.download(self.check()["rid"], timeout=2000)
        self.assertEqual(result["value"], "request or response body error for url (%s)"
                         % self.release.url("/stall.tar.gz"))
        self.assertLess(time.time() - started, 30)
        self.assertEqual(self.assert_progress(result["messages"], self.archive_size,
                                              finished=False), 100000)
        with open(os.path.join(self.app_dir, "marker.txt")) as f:
            self.assertIn(f.read(), ("old 1.0.0", "new 1.2.0"))

    def test_4_downgrades_only_when_allowed(self):
        self.offer("0.9.0", "/app.tar.gz")
        self.assertIsNone(self.check())
        older = self.check(allowDowngrades=True)
        self.assertEqual(older["version"], "0.9.0")
        self.assertEqual(older["date"], "2025-06-01T10:00:00+05:30")


class EndingDuringAStalledDownload(unittest.TestCase):
    """A download without a time-out waits on a server that has sent part of the body and then
    nothing. Quitting, or closing the window (which joins the workers on the way out), still
    ends the program at once, with status 0 and the window state saved. Each test runs a
    program of its own, since it ends it."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="morvella-updater-")
        cls.release = ReleaseServer(cls.work)
        archive = os.path.join(cls.work, "app.tar.gz")
        make_archive(archive, "new 1.2.0", os.urandom(1024 * 1024))
        stalled = manifest("1.2.0", cls.release.url("/stall.tar.gz"), cls.release.sign(archive))
        cls.release.set_routes({"/latest.json": {"body": json.dumps(stalled)},
                                "/stall.tar.gz": {"file": archive, "stall_after": 100000}})
        cls.assets = page_assets()

    @classmethod
    def tearDownClass(cls):
        cls.release.stop()
        for folder in (cls.work, cls.assets):
            shutil.rmtree(folder, ignore_errors=True)

    def end_during_a_stalled_download(self, key):
        home = tempfile.mkdtemp(prefix="morvella-home-")
        self.addCleanup(shutil.rmtree, home, True)
        page = PageDriver()
        self.addCleanup(page.stop)
        env = program_environment(self.release, page, self.assets, home,
                                  os.path.join(home, "Morvella"))
        program = Program(os.path.join(BUILD, "morvella_test_local_app"), env)
        self.addCleanup(program.close)

        check = page.run("check")
        self.assertTrue(check["ok"], check["value"])
        asked = self.release.requests().count("/stall.tar.gz")
        page.start("download", {"rid": check["value"]["rid"]}, channel=True)
        self.release.wait_for_request("/stall.tar.gz", asked, "the download's start")
        window_id = program.window()
        # The window manager marks the window active before it hands it the keyboard focus.
        activate(window_id)

        pressed = time.time()
        subprocess.run(["xdotool", "key", "--clearmodifiers", key], check=True)
        try:
            status, errors = program.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.fail("%s did not end the program during the download" % key)
        ended = time.time() - pressed
        self.assertEqual(status, 0, errors)
        # Far sooner than the stalled download would end (a minute), with room for a busy
        # machine.
        self.assertLess(ended, 10.0)
        state_file = os.path.join(home, ".config", "com.morvella.desktop", ".window-state.json")
        with open(state_file) as f:
            self.assertIn('"width"', f.read())

    def test_quit_key(self):
        self.end_during_a_stalled_download("ctrl+q")

    def test_closing_the_window(self):
        self.end_during_a_stalled_download("ctrl+w")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
