// Bridge round trips measured inside the page. `window.runBridgeBench(calls, post)` measures each
// kind that `calls` offers ({transport: {kind: () => Promise}}), then posts
// {name: value} figures to /bench. Loaded by the bridge test page and by the bare engine page.
(function () {
  function quantile(sorted, q) { return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]; }
  // The page's clock ticks in whole milliseconds, so each sample is the mean of a batch of
  // sequential calls (see bench_bridge.py).
  async function latency(call, batches, perBatch) {
    // Steady state: the engine has compiled both pages' code to its optimising tiers by then.
    for (var w = 0; w < 1000; w++) await call();
    var times = [];
    for (var i = 0; i < batches; i++) {
      var t0 = performance.now();
      for (var j = 0; j < perBatch; j++) await call();
      times.push((performance.now() - t0) / perBatch);
    }
    times.sort(function (a, b) { return a - b; });
    return { median: quantile(times, 0.5), p99: quantile(times, 0.99) };
  }
  async function throughput(call, total, inFlight) {
    var started = 0;
    var t0 = performance.now();
    async function lane() { while (started < total) { started++; await call(); } }
    var lanes = [];
    for (var i = 0; i < inFlight; i++) lanes.push(lane());
    await Promise.all(lanes);
    return total / ((performance.now() - t0) / 1000);
  }
  async function bestOf(call, reps) {
    var best = Infinity;
    for (var i = 0; i < reps; i++) {
      var t0 = performance.now();
      await call();
      best = Math.min(best, performance.now() - t0);
    }
    return best;
  }
  window.runBridgeBench = async function (calls, post) {
    var figures = {};
    for (var transport in calls) {
      var kinds = calls[transport];
      for (var kind of ['trivial', 'refused']) {
        if (!kinds[kind]) continue;
        var l = await latency(kinds[kind], 100, 50);
        figures[transport + '_' + kind + '_median_ms'] = l.median;
        figures[transport + '_' + kind + '_p99_ms'] = l.p99;
        figures[transport + '_' + kind + '_calls_per_s'] = await throughput(kinds[kind], 5000, 100);
      }
      if (kinds.raw10) figures[transport + '_raw_10MiB_ms'] = await bestOf(kinds.raw10, 5);
      if (kinds.json10) figures[transport + '_json_10MiB_ms'] = await bestOf(kinds.json10, 5);
    }
    await post('/bench', figures);
  };
})();
