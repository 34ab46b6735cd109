#!/usr/bin/env python3
"""The updater's download with progress on the real program, beside the curl tool.

Usage: bench/bench_update_download.py [BUILD_DIR]   (needs an X display; re-runs itself under
scripts/with-x)

A 64 MiB signed archive is served over loopback HTTPS by two servers: nginx (a real web server,
as a release is served; started here with a configuration of its own and stopped at the end) and
the Python release server of the update tests, which spends about a quarter of the two cores on
TLS by itself and so measures the server as much as the program. morvella_test_local_app (its
endpoint and key pointing at the Python server, whose manifest names the archive on either
server) runs a local page that calls `plugin:updater|download` with a channel and receives every
progress message; the page times the call from the invoke to the channel's end notice, which
comes after the answer, so the time holds the download into memory, every progress message
reaching the page, the signature check and the answer. The page counts the bytes of every
message without repainting anything (under Xvfb the engine paints in software: a progress bar
moved on every message costs more processor time than the download itself; REPAINT=1 measures
that). The floor is the curl tool fetching the same file from the same server (--output
/dev/null, its own total time). A second floor does the work the program cannot skip: the
signature check needs the BLAKE2b-512 digest of the whole archive, so curl pipes the file into
b2sum (the time until both have ended). They run in turn, ROUNDS times (default 5); the best
round counts for each.

  figure update_download_progress = N MiB/s         (the program from nginx)
  figure update_download_curl_cli = N MiB/s         (curl from nginx)
  figure update_download_ratio = R x                (target: at least 0.8)
  figure update_download_curl_b2sum = N MiB/s       (curl from nginx into b2sum: with the digest)
  figure update_download_digest_ratio = R x
  figure update_download_python_progress = N MiB/s  (the same from the Python server)
  figure update_download_python_curl_cli = N MiB/s
  figure update_download_python_ratio = R x
  figure update_download_messages = N messages      (progress messages per download)
  figure update_download_python_messages = N messages
  figure update_download_cpu_ms = N ms              (the program's processor time per download)
  figure update_download_page_cpu_ms = N ms         (its web content process's, for the messages)
  figure update_download_curl_cli_cpu_ms = N ms     (curl's, start-up included)
  figure update_download_nginx_cpu_ms = N ms        (nginx's while it serves the program)
  figure update_download_nginx_curl_cpu_ms = N ms   (nginx's while it serves curl)
  figure update_download_cpu_bound_ms = N ms        (half the processor time of all three: on
                                                     two cores no download can end sooner)
  figure update_download_body_ms = N ms             (call to Finished: the body and its messages)
  figure update_download_verify_ms = N ms           (Finished to the answer: the signature check)
  figure update_download_rss_before = N MiB         (the program's resident memory before)
  figure update_download_peak_rss = N MiB           (its peak during a download, worst round)
  figure update_download_peak_rss_growth = N MiB    (the peak less the memory before)
  figure update_download_peak_rss_limit = N MiB     (the archive plus 64 MiB over the memory before)

The peak is the program's own (the web content process is apart); a download may add at most the
archive's size plus 64 MiB to what the program held before it, and the last line says whether it
kept to that.
"""
import json
import os
import pwd
import resource
import signal
import socket
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "support", "testing"))
from e2e import free_port, on_x_display, read_text, stop  # noqa: E402

on_x_display()
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
sys.path.insert(0, os.path.join(HERE, "..", "src", "update", "testing"))
sys.argv = sys.argv[:1] + [BUILD]
import updater_e2e_test  # noqa: E402  (the release server and the page driver)
from updater_e2e_support import manifest  # noqa: E402

SIZE = 64 * 1024 * 1024
ROUNDS = int(os.environ.get("ROUNDS", "5"))
# The page counts the bytes in every message; with REPAINT=1 it also moves a progress bar on each.
QUIET = os.environ.get("REPAINT") != "1"
MIB = 1024.0 * 1024.0
NGINX = "/usr/sbin/nginx"


class Nginx:
    """nginx serving `root` over TLS on a loopback port, with the release server's certificate,
    its pid, temporary and log files in a folder of its own."""

    def __init__(self, root, cert, key, folder):
        if not os.access(NGINX, os.X_OK):
            raise RuntimeError(NGINX + " is missing: scripts/setup installs nginx-light")
        os.makedirs(folder)
        self.port = free_port()
        # As root the workers would take another user, who may not read the private folders.
        user = "user %s;" % pwd.getpwuid(os.geteuid()).pw_name if os.geteuid() == 0 else ""
        temp = "\n".join("  %s_temp_path %s/%s;" % (kind, folder, kind)
                         for kind in ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
        config = os.path.join(folder, "nginx.conf")
        with open(config, "w") as f:
            f.write("""worker_processes 1;
%(user)s
pid %(folder)s/nginx.pid;
error_log %(folder)s/error.log;
events { worker_connections 64; }
http {
  access_log off;
%(temp)s
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:%(port)d ssl;
    ssl_certificate %(cert)s;
    ssl_certificate_key %(key)s;
    ssl_protocols TLSv1.2 TLSv1.3;
    root %(root)s;
  }
}
""" % dict(user=user, folder=folder, temp=temp, port=self.port, cert=cert, key=key, root=root))
        self.error_log = os.path.join(folder, "error.log")
        self.process = subprocess.Popen([NGINX, "-c", config, "-g", "daemon off;"])
        deadline = time.time() + 30
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("nginx ended at start: " + self.errors())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.time() > deadline:
                    self.stop()
                    raise RuntimeError("nginx did not listen: " + self.errors())
                time.sleep(0.05)

    def url(self, path):
        return "https://localhost:%d%s" % (self.port, path)

    def errors(self):
        return read_text(self.error_log)

    def pids(self):
        """The master and its workers."""
        return [self.process.pid] + children(self.process.pid)

    def stop(self):
        stop(self.process)  # the master stops its workers on SIGTERM


def children(pid, name=""):
    """The processes whose parent is `pid` and whose name starts with `name`."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    text = f.read()
            except OSError:
                continue
            own_name, rest = text.split("(", 1)[1].rsplit(")", 1)
            if own_name.startswith(name) and int(rest.split()[1]) == pid:
                found.append(int(entry))
    return found


def children_cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (usage.ru_utime + usage.ru_stime) * 1000.0


def curl_round(ca_file, url, server_pids):
    """The curl tool's rate, its processor time and the server's."""
    cpu, server_cpu = children_cpu_ms(), cpu_ms(server_pids)
    out = subprocess.run(["curl", "--silent", "--show-error", "--cacert", ca_file,
                          "--output", "/dev/null", "--write-out",
                          "%{size_download} %{time_total}", url],
                         capture_output=True, text=True, check=True).stdout.split()
    size, total = int(out[0]), float(out[1])
    assert size == SIZE, size
    return size / MIB / total, children_cpu_ms() - cpu, cpu_ms(server_pids) - server_cpu


def curl_digest_round(ca_file, url):
    """The rate of curl piping the file into b2sum: the same transfer with the BLAKE2b-512 digest
    that the program's signature check needs, worked out beside it in a second process."""
    start = time.monotonic()
    curl = subprocess.Popen(["curl", "--silent", "--show-error", "--cacert", ca_file,
                             "--output", "-", url], stdout=subprocess.PIPE)
    digest = subprocess.run(["b2sum"], stdin=curl.stdout, capture_output=True, check=True)
    curl.stdout.close()
    assert curl.wait() == 0 and digest.stdout
    return SIZE / MIB / (time.monotonic() - start)


def cpu_ms(pids):
    """The processor time the processes `pids` have used so far."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total * 1000.0 / os.sysconf("SC_CLK_TCK")


def memory_kib(pid, field):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise RuntimeError("no %s for process %d" % (field, pid))


def app_round(C, rid, server_pids):
    """One download by the program: its rate, its times and messages, its processor time, its
    page's and the server's, the resident memory before and the peak during it."""
    pid = C.program.pid
    # Writing 5 resets the peak to the memory resident now.
    with open("/proc/%d/clear_refs" % pid, "w") as f:
        f.write("5")
    before = memory_kib(pid, "VmRSS")
    pages = children(pid, "WebKitWebProces")  # the web content processes
    cpu, page_cpu, server_cpu = cpu_ms([pid]), cpu_ms(pages), cpu_ms(server_pids)
    result = C.page.run("download", {"rid": rid}, channel=True, timeout=300, quiet=QUIET)
    peak = memory_kib(pid, "VmHWM")
    cpu, page_cpu = cpu_ms([pid]) - cpu, cpu_ms(pages) - page_cpu
    server_cpu = cpu_ms(server_pids) - server_cpu
    assert result["ok"], result["value"]
    progress = [m for m in result["messages"] if not m.get("end")
                and m["message"]["event"] == "Progress"]
    assert sum(m["message"]["data"]["chunkLength"] for m in progress) == SIZE
    C.page.run("plugin:resources|close", {"rid": result["value"]})
    times = result["times"]
    rate = SIZE / MIB / (max(times["end"], times["answer"]) / 1000.0)
    return (rate, dict(times, messages=len(progress), cpu=cpu, page_cpu=page_cpu,
                       server_cpu=server_cpu),
            before / 1024.0, peak / 1024.0)


def offer_rid(C, url):
    """The rid of a check whose manifest offers the archive at `url`."""
    routes = dict(C.routes)
    routes["/latest.json"] = {"body": json.dumps(manifest("1.2.0", url, C.signature))}
    C.release.set_routes(routes)
    summary = C.page.run("check", {})
    assert summary["ok"], summary
    return summary["value"]["rid"]


def main():
    # Stopped from outside, the servers and the program still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    C = updater_e2e_test.UpdaterEndToEnd
    # The test fixture with a 64 MiB archive in place of the test's small one.
    original = updater_e2e_test.make_archive
    updater_e2e_test.make_archive = lambda path, marker, extra: open(path, "wb").write(
        os.urandom(SIZE))
    C.setUpClass()
    updater_e2e_test.make_archive = original
    nginx = None
    try:
        nginx = Nginx(C.work, C.release.file("localhost.pem"), C.release.file("localhost.key"),
                      os.path.join(C.work, "nginx"))
        servers = {"nginx": nginx.url("/app.tar.gz"), "python": C.release.url("/app.tar.gz")}
        rids = {name: offer_rid(C, url) for name, url in servers.items()}
        best = {name: {"app": 0.0, "curl": 0.0, "digest": 0.0, "times": None, "cpu": None,
                       "page_cpu": None, "curl_cpu": None, "server_cpu": None,
                       "server_curl_cpu": None} for name in servers}
        # The Python server's processor time is not counted: it runs in the benchmark itself.
        server_pids = {"nginx": nginx.pids(), "python": []}
        rss_before, peak_rss = 0.0, 0.0
        for _ in range(ROUNDS):
            for name, url in servers.items():
                b = best[name]
                curl_rate, curl_cpu, server_curl_cpu = curl_round(
                    C.release.file("ca.pem"), url, server_pids[name])
                b["curl"] = max(b["curl"], curl_rate)
                b["digest"] = max(b["digest"], curl_digest_round(C.release.file("ca.pem"), url))
                rate, times, before, peak = app_round(C, rids[name], server_pids[name])
                if rate > b["app"]:
                    b["app"], b["times"] = rate, times
                for key, value in (("cpu", times["cpu"]), ("page_cpu", times["page_cpu"]),
                                   ("curl_cpu", curl_cpu), ("server_cpu", times["server_cpu"]),
                                   ("server_curl_cpu", server_curl_cpu)):
                    b[key] = value if b[key] is None else min(b[key], value)
                if peak - before > peak_rss - rss_before:
                    rss_before, peak_rss = before, peak
        n, p = best["nginx"], best["python"]
        print("figure update_download_progress = %.0f MiB/s" % n["app"])
        print("figure update_download_curl_cli = %.0f MiB/s" % n["curl"])
        print("figure update_download_ratio = %.2f x" % (n["app"] / n["curl"]))
        print("figure update_download_curl_b2sum = %.0f MiB/s" % n["digest"])
        print("figure update_download_digest_ratio = %.2f x" % (n["app"] / n["digest"]))
        print("figure update_download_python_progress = %.0f MiB/s" % p["app"])
        print("figure update_download_python_curl_cli = %.0f MiB/s" % p["curl"])
        print("figure update_download_python_ratio = %.2f x" % (p["app"] / p["curl"]))
        print("figure update_download_messages = %d messages" % n["times"]["messages"])
        print("figure update_download_python_messages = %d messages" % p["times"]["messages"])
        print("figure update_download_cpu_ms = %.0f ms" % n["cpu"])
        print("figure update_download_page_cpu_ms = %.0f ms" % n["page_cpu"])
        print("figure update_download_curl_cli_cpu_ms = %.0f ms" % n["curl_cpu"])
        print("figure update_download_nginx_cpu_ms = %.0f ms" % n["server_cpu"])
        print("figure update_download_nginx_curl_cpu_ms = %.0f ms" % n["server_curl_cpu"])
        print("figure update_download_cpu_bound_ms = %.0f ms"
              % ((n["cpu"] + n["page_cpu"] + n["server_cpu"]) / 2))
        print("figure update_download_body_ms = %.0f ms" % n["times"]["finished"])
        print("figure update_download_verify_ms = %.0f ms"
              % (n["times"]["answer"] - n["times"]["finished"]))
        limit = rss_before + SIZE / MIB + 64
        print("figure update_download_rss_before = %.0f MiB" % rss_before)
        print("figure update_download_peak_rss = %.0f MiB" % peak_rss)
        print("figure update_download_peak_rss_growth = %.0f MiB" % (peak_rss - rss_before))
        print("figure update_download_peak_rss_limit = %.0f MiB" % limit)
        print("update_download_peak_rss %s: %.0f MiB %s %.0f MiB"
              % ("pass" if peak_rss <= limit else "FAIL", peak_rss,
                 "<=" if peak_rss <= limit else ">", limit))
    finally:
        if nginx:
            nginx.stop()
        C.tearDownClass()


if __name__ == "__main__":
    main()
