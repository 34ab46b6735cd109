#!/usr/bin/env python3
"""The updater's download with progress on the real program, beside the curl tool.

Usage: bench/bench_update_download.py [BUILD_DIR]   (needs an X display; re-runs itself under
scripts/with-x)

A 64 MiB signed archive is served over loopback HTTPS by the release server of the update tests.
morvella_test_local_app (its endpoint and key pointing there) runs a local page that calls
`plugin:updater|download` with a channel and receives every progress message; the page times the
call from the invoke to the channel's end notice, which comes after the answer, so the time holds
the download into memory, every progress message reaching the page, the signature check and the
answer. The page counts the bytes of every message without repainting anything (under Xvfb the
engine paints in software: a progress bar moved on every message costs more processor time than
the download itself; REPAINT=1 measures that). The floor is the curl tool fetching the same file from the same server
(--output /dev/null, its own total time). They run in turn, ROUNDS times (default 5); the best
round counts for each.

  figure update_download_progress = N MiB/s
  figure update_download_curl_cli = N MiB/s
  figure update_download_ratio = R x
  figure update_download_messages = N messages     (progress messages per download)
  figure update_download_body_ms = N ms            (call to Finished: the body and its messages)
  figure update_download_verify_ms = N ms          (Finished to the answer: the signature check)
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("DISPLAY"):
    os.execvp(os.path.join(HERE, "..", "scripts", "with-x"),
              ["with-x", sys.executable] + sys.argv)

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
sys.path.insert(0, os.path.join(HERE, "..", "src", "update", "testing"))
sys.argv = sys.argv[:1] + [BUILD]
import updater_e2e_test as e2e  # noqa: E402  (the release server and the page driver)

SIZE = 64 * 1024 * 1024
ROUNDS = int(os.environ.get("ROUNDS", "5"))
# The page counts the bytes in every message; with REPAINT=1 it also moves a progress bar on each.
QUIET = os.environ.get("REPAINT") != "1"
MIB = 1024.0 * 1024.0


def curl_round(release, url):
    out = subprocess.run(["curl", "--silent", "--show-error", "--cacert", release.file("ca.pem"),
                          "--output", "/dev/null", "--write-out",
                          "%{size_download} %{time_total}", url],
                         capture_output=True, text=True, check=True).stdout.split()
    size, total = int(out[0]), float(out[1])
    assert size == SIZE, size
    return size / MIB / total


def main():
    C = e2e.UpdaterEndToEnd
    # The test fixture with a 64 MiB archive in place of the test's small one.
    original = e2e.make_archive
    e2e.make_archive = lambda path, marker, extra: open(path, "wb").write(os.urandom(SIZE))
    C.setUpClass()
    e2e.make_archive = original
    try:
        url = C.release.url("/app.tar.gz")
        summary = C.page.run("check", {})
        assert summary["ok"], summary
        rid = summary["value"]["rid"]
        best_app, best_curl, best = 0.0, 0.0, None
        for _ in range(ROUNDS):
            best_curl = max(best_curl, curl_round(C.release, url))
            result = C.page.run("download", {"rid": rid}, channel=True, timeout=300,
                                quiet=QUIET)
            assert result["ok"], result["value"]
            progress = [m for m in result["messages"] if not m.get("end")
                        and m["message"]["event"] == "Progress"]
            assert sum(m["message"]["data"]["chunkLength"] for m in progress) == SIZE
            C.page.run("plugin:resources|close", {"rid": result["value"]})
            times = result["times"]
            rate = SIZE / MIB / (max(times["end"], times["answer"]) / 1000.0)
            if rate > best_app:
                best_app, best = rate, dict(times, messages=len(progress))
        print("figure update_download_progress = %.0f MiB/s" % best_app)
        print("figure update_download_curl_cli = %.0f MiB/s" % best_curl)
        print("figure update_download_ratio = %.2f x" % (best_app / best_curl))
        print("figure update_download_messages = %d messages" % best["messages"])
        print("figure update_download_body_ms = %.0f ms" % best["finished"])
        print("figure update_download_verify_ms = %.0f ms" % (best["answer"] - best["finished"]))
    finally:
        C.tearDownClass()


if __name__ == "__main__":
    main()
