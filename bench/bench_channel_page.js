// Channel and event throughput measured inside the page. `window.runChannelBench(api, post)`
// uses api.channel(callback) → arg (a channel whose messages arrive at `callback`),
// api.stream(arg, size, count) → Promise (asks the host to send `count` JSON messages of `size`
// bytes on it), api.listen(callback) → Promise (subscribes `callback` to the host event of the
// burst) and api.emit(count) → Promise (asks the host to emit that event `count` times from a
// worker; resolves to the time of the first emission in milliseconds since the epoch), then
// posts {name: value} figures to /bench. Loaded by the bridge test page and by the bare page.
(function () {
  // Resolves once the end notice has come and every message before it has arrived (a queued
  // message can arrive after the end notice).
  function counter() {
    var state = { received: 0, end: -1 };
    state.done = new Promise(function (resolve) {
      state.callback = function (m) {
        if (m.end) state.end = m.index; else state.received++;
        if (state.end >= 0 && state.received === state.end) resolve();
      };
    });
    return state;
  }
  async function streamRate(api, size, count) {
    var state = counter();
    var arg = api.channel(state.callback);
    var t0 = performance.now();
    await api.stream(arg, size, count);
    await state.done;
    var seconds = (performance.now() - t0) / 1000;
    return { msgs: count / seconds, mbps: (count * size) / seconds / 1e6 };
  }
  function median(values) {
    values.sort(function (a, b) { return a - b; });
    return values[Math.floor(values.length / 2)];
  }
  window.runChannelBench = async function (api, post) {
    var figures = {};
    // Events as the page sees them: from the host's first emission to the page's last callback
    // (both on the wall clock, which ticks in milliseconds like the page's own). Measured first,
    // while both pages are in the same state: for a while after hundreds of 64 KiB fetches over
    // the custom scheme, which only the bridge's page makes in the channel phases below, the
    // engine runs every evaluated script slower (a bare page that made the same fetches first
    // took 210-230 ms a burst instead of 55-65 ms).
    var burst = null;
    await api.listen(function () {
      if (--burst.left === 0) burst.resolve(Date.now());
    });
    async function burstMs(count) {
      var heard = new Promise(function (resolve) { burst = { left: count, resolve: resolve }; });
      var first = await api.emit(count);
      return (await heard) - first;
    }
    // Warm-up: the first bursts of this size are always the slowest. Then the median of many
    // bursts, since a burst's time swings by a third from one to the next on either page.
    for (var w = 0; w < 2; w++) await burstMs(5000);
    var bursts = [];
    for (var e = 0; e < 15; e++) bursts.push(await burstMs(5000));
    figures.event_burst_ms = median(bursts);
    figures.events_per_s = 5000 / (figures.event_burst_ms / 1000);
    await streamRate(api, 100, 500);  // warm-up: the engine's optimising tiers
    for (var kind of [['small', 100, 5000], ['large', 65536, 300]]) {
      var runs = [];
      for (var i = 0; i < 3; i++) runs.push(await streamRate(api, kind[1], kind[2]));
      figures[kind[0] + '_msgs_per_s'] = median(runs.map(function (r) { return r.msgs; }));
      figures[kind[0] + '_mb_per_s'] = median(runs.map(function (r) { return r.mbps; }));
    }
    // The engine's own floor for queued messages (bare page only): the same number of 64 KiB
    // JSON bodies fetched over the custom scheme at once, as the queued path fetches them. On
    // the bridge's page, the same bodies as answers of plain calls: what the queued path costs
    // beyond the calls it makes.
    async function largeRate(fetchAll) {
      var rates = [];
      for (var r = 0; r < 3; r++) {
        var f0 = performance.now();
        await fetchAll(300);
        rates.push(300 / ((performance.now() - f0) / 1000));
      }
      return median(rates);
    }
    if (api.fetchLarge) figures.large_fetch_msgs_per_s = await largeRate(api.fetchLarge);
    if (api.invokeLarge) figures.large_invoke_msgs_per_s = await largeRate(api.invokeLarge);
    await post('/bench', figures);
  };
})();
