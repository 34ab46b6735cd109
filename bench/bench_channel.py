#!/usr/bin/env python3
"""Channel and event throughput on the real web view, beside the engine's own floor.

Usage: bench/bench_channel.py [BUILD_DIR]   (needs an X display; re-runs itself under scripts/with-x)

Morvella runs as its local-page test variant: a test command sends JSON messages on a page
channel (5000 of 100 bytes, inline; 300 of 64 KiB, queued and fetched), and another emits a host
event 5000 times from a worker while a page listener counts them. The floor is
bench_bridge_bare: its host answers one message with a loop of script evaluations that call a
page function with the same payload, and another with a loop that evaluates the same delivery
script as the host's 5000 times. The bare page also fetches 300 bodies of 64 KiB over the custom
scheme at once: the engine's floor for the transport that queued messages must take; the
bridge's page also asks for the same bodies as answers of 300 plain calls at once, which parts
the queued path's own cost from that of the calls it makes. Both pages run the same measuring
code (bench_channel_page.js). The two programs run in turn, ROUNDS times (default 5); each
figure is the median over rounds, each ratio the median of the ratios within a round.
"""
import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
if not os.environ.get("DISPLAY"):
    os.execvp(os.path.join(HERE, "..", "scripts", "with-x"),
              ["with-x", sys.executable] + sys.argv)
sys.path.insert(0, HERE)
from bench_bridge import BUILD, measure  # noqa: E402  (one page server for both benches)

BARE_PAGE = b"""<!doctype html><html><body><script src="/bench_channel_page.js"></script><script>
function post(path, body) { return fetch(path, {method: 'POST', body: JSON.stringify(body)}); }
function send(message) { window.webkit.messageHandlers.ipc.postMessage(JSON.stringify(message)); }
// The page's end of an event delivery, reduced to calling the listener once per id.
var listener = null;
window.__internal_unstable_listeners_function_id__ = function (eventData, ids) {
  for (var i = 0; i < ids.length; i++) { eventData.id = ids[i]; listener(eventData); }
};
addEventListener('load', async function () {
  await runChannelBench({
    channel: function (callback) { window.__bareChannel = callback; return ''; },
    stream: function (arg, size, count) { send({stream: size, count: count}); return Promise.resolve(); },
    listen: function (callback) { listener = callback; return Promise.resolve(); },
    emit: function (count) {
      var emitted = new Promise(function (resolve) { window.__bareEmitted = resolve; });
      send({events: count});
      return emitted;
    },
    fetchLarge: function (count) {
      var all = [];
      for (var i = 0; i < count; i++) {
        all.push(fetch('ipc://localhost/json64k', {method: 'POST', body: 'null',
          headers: {'Content-Type': 'application/json'}}).then(function (r) { return r.json(); }));
      }
      return Promise.all(all);
    }
  }, post);
  await post('/done', {});
});
</script></body></html>"""


def main():
    rounds = []
    extra = {"/bare.html": BARE_PAGE}
    for _ in range(int(os.environ.get("ROUNDS", "5"))):
        bare = measure([os.path.join(BUILD, "bench", "bench_bridge_bare")],
                       lambda port: "http://127.0.0.1:%d/bare.html" % port, files=extra)
        ours = measure([os.path.join(BUILD, "morvella_test_bridge_local")],
                       lambda port: "host://localhost/?suite=channelbench&report="
                       "http://127.0.0.1:%d" % port, env={}, files=extra)
        rounds.append((bare, ours))

    def median(figure):
        return statistics.median(figure(r) for r in rounds)

    for size in ["small", "large"]:
        for stat, unit in [("msgs_per_s", "msgs/s"), ("mb_per_s", "MB/s")]:
            name = size + "_" + stat
            print("figure channel_%s = %.1f %s" % (name, median(lambda r: r[1][name]), unit))
            print("figure bare_channel_%s = %.1f %s" % (name, median(lambda r: r[0][name]), unit))
        name = size + "_msgs_per_s"
        print("figure channel_%s_throughput_ratio = %.2f x" % (
            size, median(lambda r: r[1][name] / r[0][name])))
    print("figure bare_scheme_fetch_large_msgs_per_s = %.1f msgs/s"
          % median(lambda r: r[0]["large_fetch_msgs_per_s"]))
    print("figure channel_large_vs_scheme_fetch_ratio = %.2f x" % median(
        lambda r: r[1]["large_msgs_per_s"] / r[0]["large_fetch_msgs_per_s"]))
    # The same 64 KiB bodies as answers of plain bridge calls: the queued path's own cost beside
    # the calls it makes, and those calls beside the engine's fetch.
    print("figure bridge_invoke_large_msgs_per_s = %.1f msgs/s"
          % median(lambda r: r[1]["large_invoke_msgs_per_s"]))
    print("figure channel_large_vs_invoke_ratio = %.2f x" % median(
        lambda r: r[1]["large_msgs_per_s"] / r[1]["large_invoke_msgs_per_s"]))
    print("figure bridge_invoke_large_vs_scheme_fetch_ratio = %.2f x" % median(
        lambda r: r[1]["large_invoke_msgs_per_s"] / r[0]["large_fetch_msgs_per_s"]))
    # A burst of 5000 events: from the host's first emission to the page's last callback.
    print("figure event_burst_5000 = %.1f ms" % median(lambda r: r[1]["event_burst_ms"]))
    print("figure bare_event_burst_5000 = %.1f ms" % median(lambda r: r[0]["event_burst_ms"]))
    print("figure events_per_s = %.0f events/s" % median(lambda r: r[1]["events_per_s"]))
    print("figure bare_events_per_s = %.0f events/s" % median(lambda r: r[0]["events_per_s"]))
    print("figure event_throughput_ratio = %.2f x" % median(
        lambda r: r[1]["events_per_s"] / r[0]["events_per_s"]))


if __name__ == "__main__":
    main()
