#!/usr/bin/env python3
"""Bridge round trips on the real web view, beside the engine's own floor.

Usage: bench/bench_bridge.py [BUILD_DIR]   (needs an X display; re-runs itself under scripts/with-x)

Morvella runs as its local-page test variant (a granted trivial command, a refused call, a 10 MiB
raw payload and a 10 MiB JSON answer, on the custom scheme and then on the message handler);
the floor is bench_bridge_bare, a bare WebKitGTK view whose scheme and message handler do
nothing but answer, to the same requests and messages as the bridge's page scripts send (path,
headers, envelope): what the bridge adds is its page scripts and its host. Both pages run the
same measuring code (bench_bridge_page.js). The page's clock ticks in whole milliseconds: a
latency sample is the mean of 50 sequential calls, so the median and p99 are those of such
means. The machine is noisy, so the two programs run in turn, ROUNDS times (default 11); each
figure is the median over rounds, and each ratio the median of the ratios within a round.
The bare side also sends the trivial message through the web view's own `window.ipc` and its
isolated world (the sender check every bridge message passes): `bare_isolated_world_cost` is what
that check costs the engine per round trip, and the `vs_isolated_floor` ratios compare the
bridge's message handler with that floor.
SKIPBARE=1 or SKIPOURS=1 runs one side only, and ONLY=scheme or ONLY=handler one transport (for
profiling them).
"""
import json
import os
import statistics
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "src", "support", "testing"))
from e2e import Program, ReportServer, on_x_display  # noqa: E402

on_x_display()

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
ONLY = os.environ.get("ONLY", "")
BARE_PAGE = b"""<!doctype html><html><body><script src="/bench_bridge_page.js"></script><script>
// The same requests and messages as the bridge's page scripts send (path, headers, envelope),
// answered by a host that does nothing else.
var pending = new Map(); var next = 1;
var key = 'a'.repeat(20);
var command = 'plugin:bridgetest|noop';
window.__bareAnswer = function (id, data) { var f = pending.get(id); pending.delete(id); f(data); };
function post(path, body) { return fetch(path, {method: 'POST', body: JSON.stringify(body)}); }
function scheme(path, body, type) {
  var id = next++;
  return fetch('ipc://localhost/' + encodeURIComponent(path), {method: 'POST', body: body,
      headers: {'Content-Type': type, 'Host-Callback': String(id), 'Host-Error': String(id + 1),
                'Host-Invoke-Key': key}})
    .then(function (r) { return r.json(); });
}
function messageBy(handler) {
  return function () {
    return new Promise(function (resolve) { var id = next++; pending.set(id, resolve);
      handler.postMessage(JSON.stringify({cmd: command, callback: id,
        error: id + 1, options: {customProtocolIpcBlocked: true}, payload: {},
        __HOST_INVOKE_KEY__: key}));
    });
  };
}
// Straight to the handler, and through the web view's isolated world (the sender check).
var message = messageBy(window.webkit.messageHandlers.ipc);
var isolated = messageBy(window.ipc);
var raw = new Uint8Array(10 * 1024 * 1024);
function trivial() { return scheme(command, '{}', 'application/json'); }
var only = new URLSearchParams(location.search).get('only');
addEventListener('load', async function () {
  var calls = {};
  if (only !== 'handler') calls.scheme = {trivial: trivial, refused: trivial,
    raw10: function () { return scheme('sink', raw, 'application/octet-stream'); },
    json10: function () { return scheme('json10', '{}', 'application/json'); }};
  if (only !== 'scheme') {
    calls.handler = {trivial: message, refused: message};
    calls.isolated = {trivial: isolated};
  }
  await runBridgeBench(calls, post);
  await post('/done', {});
});
</script></body></html>"""


class BenchPage(ReportServer):
    """Serves the bare page and the measuring scripts; keeps the figures posted to /bench and
    notes /done."""

    def __init__(self, files):
        self.files = files
        self.figures = {}
        self.done = threading.Event()
        super().__init__()

    def get(self, path):
        return self.files.get(path.split("?")[0], b"")

    def post(self, path, body):
        if path == "/bench":
            self.figures.update(json.loads(body))
        elif path == "/done":
            self.done.set()


def measure(command, url_of, env=None, files=None):
    """Runs `command` until its page posts /done and answers the figures it posted to /bench."""
    served = {"/bare.html": BARE_PAGE}
    for script in ["bench_bridge_page.js", "bench_channel_page.js"]:
        with open(os.path.join(HERE, script), "rb") as f:
            served["/" + script] = f.read()
    served.update(files or {})
    server = BenchPage(served)
    url = url_of(server.port)
    program = Program(command + ([url] if env is None else []),
                      dict(os.environ, **(env or {}), MORVELLA_TEST_PAGE_URL=url))
    try:
        if not server.done.wait(600):
            sys.exit("benchmark page did not finish: %r" % server.figures)
    finally:
        program.close()
        server.stop()
    return server.figures


def median_of(rounds, figure):
    return statistics.median(figure(r) for r in rounds)


def main():
    # Adjacent runs see the same machine, so each ratio is taken within a round and the
    # reported ratio is the median over rounds.
    rounds = []
    for _ in range(int(os.environ.get("ROUNDS", "11"))):
        bare, ours = {}, {}
        if not os.environ.get("SKIPBARE"):
            bare = measure([os.path.join(BUILD, "bench", "bench_bridge_bare")],
                           lambda port: "http://127.0.0.1:%d/bare.html?only=%s" % (port, ONLY))
        if not os.environ.get("SKIPOURS"):
            ours = measure([os.path.join(BUILD, "morvella_test_bridge_local")],
                           lambda port: "host://localhost/?suite=bench&only=%s&report=http://127.0.0.1:%d"
                           % (ONLY, port), env={})
        rounds.append((bare, ours))
    if not (rounds[0][0] and rounds[0][1]):
        return  # one side only: nothing to compare
    for transport in [t for t in ["scheme", "handler"] if ONLY in ("", t)]:
        for kind in ["trivial", "refused"]:
            key = "%s_%s" % (transport, kind)
            for stat, unit in [("median_ms", "ms"), ("p99_ms", "ms"), ("calls_per_s", "calls/s")]:
                name = key + "_" + stat
                print("figure bridge_%s = %.3f %s" % (
                    name, median_of(rounds, lambda r: r[1][name]), unit))
                print("figure bare_%s = %.3f %s" % (
                    name, median_of(rounds, lambda r: r[0][name]), unit))
            for stat, label in [("median_ms", "median"), ("p99_ms", "p99")]:
                name = key + "_" + stat
                print("figure bridge_%s_%s_ratio = %.2f x" % (key, label, median_of(
                    rounds, lambda r: r[1][name] / max(r[0][name], 1e-9))))
            name = key + "_calls_per_s"
            print("figure bridge_%s_rate_ratio = %.2f x" % (
                key, median_of(rounds, lambda r: r[1][name] / r[0][name])))
    if ONLY in ("", "handler"):
        # The engine's own cost of the sender check: the bare message path with and without the
        # web view's isolated world, so a message handler figure can be read without it.
        direct, isolated = "handler_trivial_", "isolated_trivial_"
        print("figure bare_isolated_world_cost = %.1f us" % median_of(rounds, lambda r: 1000 * (
            r[0][isolated + "median_ms"] - r[0][direct + "median_ms"])))
        print("figure bare_isolated_world_rate_ratio = %.2f x" % median_of(
            rounds, lambda r: r[0][isolated + "calls_per_s"] / r[0][direct + "calls_per_s"]))
        print("figure bridge_handler_trivial_vs_isolated_floor_median_ratio = %.2f x" % median_of(
            rounds, lambda r: r[1][direct + "median_ms"] / r[0][isolated + "median_ms"]))
        print("figure bridge_handler_trivial_vs_isolated_floor_rate_ratio = %.2f x" % median_of(
            rounds, lambda r: r[1][direct + "calls_per_s"] / r[0][isolated + "calls_per_s"]))
    for kind in ["raw", "json"] if ONLY in ("", "scheme") else []:
        name = "scheme_%s_10MiB_ms" % kind
        ours_ms = median_of(rounds, lambda r: r[1][name])
        bare_ms = median_of(rounds, lambda r: r[0][name])
        print("figure bridge_%s_10MiB = %.1f ms (%.1f MiB/s)" % (kind, ours_ms, 10000 / ours_ms))
        print("figure bare_%s_10MiB = %.1f ms (%.1f MiB/s)" % (kind, bare_ms, 10000 / bare_ms))
        print("figure bridge_%s_10MiB_throughput_ratio = %.2f x" % (
            kind, median_of(rounds, lambda r: r[0][name] / r[1][name])))


if __name__ == "__main__":
    main()
