// Runs the rows of every rows_*.js file the page loaded (window.catalogueRows, in file-name
// order, rows in order), then answers calls the test sends it. Results go to the test's loopback
// server given as ?report=: POST /result {index, cmd, ok, detail} per row, POST /done when all
// rows ran; GET /next hands over a call {id, cmd, args} to make, whose outcome goes to
// POST /answer {id, ok, answer | error}.
//
// A row: { cmd: 'plugin:path|join', args: {...} or function (ctx) {...},
//          check: function (answer, ctx) { throw to fail; may return a Promise },
//          error: 'exact rejection text' or function (ctx) { return text; } }
// `ctx` is one object shared by all rows, to pass rids and answers along.
(function () {
  var params = new URLSearchParams(location.search);
  var reportBase = params.get('report');
  var H = window.__HOST_INTERNALS__;
  var log = document.getElementById('log');

  function post(path, body) {
    return fetch(reportBase + path, { method: 'POST', mode: 'no-cors', body: JSON.stringify(body) });
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function show(value) {
    if (value instanceof ArrayBuffer) return 'ArrayBuffer(' + JSON.stringify(Array.from(new Uint8Array(value))) + ')';
    return JSON.stringify(value);
  }
  // Answers as plain JSON for the test: raw bytes become {bytes: [...]}.
  function portable(value) {
    return value instanceof ArrayBuffer ? { bytes: Array.from(new Uint8Array(value)) } : value;
  }

  var catalogue = {
    params: params,
    invoke: function (cmd, args) { return H.invoke(cmd, args === undefined ? {} : args); },
    sleep: sleep,
    show: show,
    expect: function (condition, what) { if (!condition) throw new Error(what); },
    // Deep equality through JSON, with the answer in the message.
    equal: function (got, want, what) {
      if (show(got) !== show(want)) throw new Error((what ? what + ': ' : '') + show(got) + ' instead of ' + show(want));
    },
    // Polls `probe` (async) until it returns a truthy value; fails after `ms`.
    waitFor: async function (probe, what, ms) {
      var deadline = Date.now() + (ms || 10000);
      for (;;) {
        var value = await probe();
        if (value) return value;
        if (Date.now() > deadline) throw new Error('timed out waiting for ' + what);
        await sleep(50);
      }
    },
    // Registers a page callback for events and channels; `calls` collects what it received.
    callback: function () {
      var calls = [];
      var id = H.transformCallback(function (value) { calls.push(value); });
      return { id: id, calls: calls };
    }
  };
  window.catalogue = catalogue;

  async function runRow(row, ctx) {
    var args = typeof row.args === 'function' ? row.args(ctx) : (row.args || {});
    var outcome;
    try {
      outcome = { ok: true, answer: await catalogue.invoke(row.cmd, args) };
    } catch (e) {
      outcome = { ok: false, error: e };
    }
    if (row.error !== undefined) {
      var want = typeof row.error === 'function' ? row.error(ctx) : row.error;
      if (outcome.ok) throw new Error('answered ' + show(outcome.answer) + ' instead of rejecting with ' + show(want));
      if (outcome.error !== want) throw new Error('rejected with ' + show(outcome.error) + ' instead of ' + show(want));
      return 'rejected: ' + want;
    }
    if (!outcome.ok) throw new Error('rejected with ' + show(outcome.error));
    if (row.check) await row.check(outcome.answer, ctx);
    return show(outcome.answer);
  }

  async function serve() {
    for (;;) {
      var text = '';
      try { text = await (await fetch(reportBase + '/next')).text(); } catch (e) { return; }
      if (!text) { await sleep(50); continue; }
      var call = JSON.parse(text);
      try {
        var answer = await catalogue.invoke(call.cmd, call.args);
        await post('/answer', { id: call.id, ok: true, answer: portable(answer) });
      } catch (e) {
        await post('/answer', { id: call.id, ok: false, error: e instanceof Error ? String(e) : e });
      }
    }
  }

  async function start() {
    var rows = window.catalogueRows || [];
    var ctx = {};
    for (var i = 0; i < rows.length; i++) {
      var row = rows[i];
      var result;
      try {
        result = { ok: true, detail: await runRow(row, ctx) };
      } catch (e) {
        result = { ok: false, detail: String(e && e.message ? e.message : e) };
      }
      log.textContent += (result.ok ? 'ok   ' : 'FAIL ') + row.cmd + ' ' + result.detail + '\n';
      await post('/result', { index: i, cmd: row.cmd, ok: result.ok, detail: result.detail });
    }
    await post('/done', { count: rows.length });
    serve();
  }
  window.addEventListener('load', start);
})();
