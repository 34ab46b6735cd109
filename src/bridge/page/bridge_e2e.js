// End-to-end checks of the bridge, written against the page globals only. Every result goes to
// the test's loopback server as POST {report}/result {name, ok, detail}; "done" ends a suite.
(function () {
  var params = new URLSearchParams(location.search);
  var reportBase = params.get('report') || location.origin;
  var suite = params.get('suite') || (location.protocol === 'host:' ? 'local' : 'remote');
  var H = window.__HOST_INTERNALS__;

  var warnings = [];
  var errors = [];
  var pageWarn = console.warn.bind(console);
  var pageError = console.error.bind(console);
  console.warn = function () { warnings.push(Array.prototype.join.call(arguments, ' ')); pageWarn.apply(null, arguments); };
  var jsonErrors = 0;
  console.error = function (text) {
    if (typeof text === 'string' && text.indexOf('JSON error: ') === 0) jsonErrors++;
    else errors.push(String(text));
  };

  function post(path, body) {
    return fetch(reportBase + path, { method: 'POST', mode: 'no-cors', body: JSON.stringify(body) });
  }
  function report(name, ok, detail) { return post('/result', { name: name, ok: ok, detail: detail }); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function settle(promise, ms) {
    return Promise.race([
      promise.then(function (v) { return { ok: true, value: v }; },
                   function (e) { return { ok: false, error: e }; }),
      sleep(ms).then(function () { return { pending: true }; })]);
  }
  function expect(cond, what) { if (!cond) throw new Error(what); }
  async function rejectsWith(promise, text) {
    var r = await settle(promise, 10000);
    expect(r.ok === false && r.error === text, 'expected rejection ' + JSON.stringify(text) + ', got ' + JSON.stringify(r));
  }
  async function check(name, body) {
    try { await report(name, true, await body()); }
    catch (e) { await report(name, false, String(e && e.stack ? e.message + ' @ ' + e.stack : e)); }
  }
  function ipcUrl(cmd) { return 'ipc://localhost/' + encodeURIComponent(cmd); }

  async function globals() {
    expect(window.isHost === true, 'isHost');
    var names = ['postMessage', 'metadata', '__HOST_PATTERN__', 'ipc', 'convertFileSrc', 'transformCallback',
                 'unregisterCallback', 'runCallback', 'callbacks', 'invoke'];
    names.forEach(function (n) {
      var d = Object.getOwnPropertyDescriptor(H, n);
      expect(d && !d.writable && !d.enumerable && !d.configurable, n + ' descriptor ' + JSON.stringify(d));
    });
    var invoke = H.invoke;
    H.invoke = null;
    expect(H.invoke === invoke, 'invoke replaced');
    expect(H.metadata.currentWindow.label === 'main' && H.metadata.currentWebview.label === 'main', 'labels');
    expect(Object.isFrozen(H.__HOST_PATTERN__) && H.__HOST_PATTERN__.pattern === 'brownfield', 'pattern');
    expect(Object.isFrozen(H.ipc), 'ipc frozen');
    expect(H.plugins.path.sep === '/' && H.plugins.path.delimiter === ':', 'path');
    expect(H.convertFileSrc('/a b/c') === 'asset://localhost/%2Fa%20b%2Fc', 'convertFileSrc');
    expect(H.convertFileSrc('x', 'ipc') === 'ipc://localhost/x', 'convertFileSrc protocol');
    expect(Object.isFrozen(window.ipc) && typeof window.ipc.postMessage === 'function', 'window.ipc');
    expect(H.callbacks instanceof Map, 'callbacks');
  }

  async function runCallbackRules() {
    var seen = [];
    var id = H.transformCallback(function (d) { seen.push(d); }, true);
    H.runCallback(id, 1);
    var before = warnings.length;
    H.runCallback(id, 2);
    expect(seen.length === 1 && seen[0] === 1, 'once-only callback ran ' + JSON.stringify(seen));
    var text = "[HOST] Couldn't find callback id " + id + '. This might happen when the app is reloaded ' +
               'while the host is running an asynchronous operation.';
    expect(warnings.length === before + 1 && warnings[before] === text, 'warning ' + warnings[before]);
  }

  // A message with a wrong key gets no answer on either transport.
  async function wrongKey() {
    var response = await settle(fetch(ipcUrl('plugin:__HOST_CHANNEL__|fetch'), {
      method: 'POST', body: '{}',
      headers: { 'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2',
                 'Host-Invoke-Key': 'wrong-key-x' }
    }), 1500);
    expect(!response.ok, 'scheme answered a wrong key: ' + JSON.stringify(response));
    var called = [];
    var ok = H.transformCallback(function (d) { called.push(['ok', d]); }, true);
    var bad = H.transformCallback(function (d) { called.push(['error', d]); }, true);
    window.ipc.postMessage(JSON.stringify({ cmd: 'plugin:__HOST_CHANNEL__|fetch', callback: ok, error: bad,
                                            payload: {}, __HOST_INVOKE_KEY__: 'wrongwrongwrongwrong' }));
    await sleep(1500);
    expect(called.length === 0, 'message handler answered a wrong key: ' + JSON.stringify(called));
    return response.pending ? 'pending' : 'network error';
  }

  async function remoteSuite() {
    await check('globals', globals);
    await check('runCallback', runCallbackRules);
    await check('refused-all', async function () {
      var names = await (await fetch('/commands.json')).json();
      names = names.concat(['plugin:window|start_dragging', 'plugin:window|internal_toggle_maximize',
                            'plugin:webview|set_webview_zoom', 'plugin:nosuch|thing', 'plugin:',
                            'plugin:bridgetest|echo', 'plugin:__HOST_CHANNEL__|other']);
      await Promise.all(names.map(function (n) {
        return rejectsWith(H.invoke(n), 'Command ' + n + ' not allowed by ACL');
      }));
      return names.length + ' names';
    });
    await check('print', function () { return rejectsWith(window.print(), 'Command plugin:webview|print not allowed by ACL'); });
    await check('not-found', function () { return rejectsWith(H.invoke('version'), 'Command version not found'); });
    await check('channel-fetch', function () { return rejectsWith(H.invoke('plugin:__HOST_CHANNEL__|fetch'), 'missing channel id header'); });
    await check('wrong-key', wrongKey);
    await check('hostile-bodies', async function () {
      var headers = { 'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2', 'Host-Invoke-Key': 'k' };
      var form = new FormData();
      form.append('file', new File(['hello'], 'a.txt', { type: 'text/plain' }));
      form.append('text', 'x');
      var bodies = [new Blob(['{}']), new Blob([new Uint8Array(1 << 20)]), form];
      var answered = 0;
      for (var i = 0; i < bodies.length; i++) {
        var r = await settle(fetch(ipcUrl('plugin:bridgetest|echo'), { method: 'POST', body: bodies[i], headers: headers }), 10000);
        expect(r.ok, 'body ' + i + ' got no answer: ' + JSON.stringify(r) + (r.error ? r.error : ''));
        answered++;
      }
      var stream = new ReadableStream({ start: function (c) { c.enqueue(new Uint8Array([123, 125])); c.close(); } });
      var s = await settle(fetch(ipcUrl('plugin:bridgetest|echo'), { method: 'POST', body: stream, duplex: 'half', headers: headers }), 10000);
      expect(!s.pending, 'stream body left pending');
      await rejectsWith(H.invoke('plugin:__HOST_CHANNEL__|fetch'), 'missing channel id header');
      return answered + ' answered, stream: ' + (s.ok ? 'answered ' + s.value.status : 'refused by the engine: ' + s.error);
    });
    await check('malformed-requests', async function () {
      var variants = [
        function (i) { return { method: 'POST', body: '{', headers: { 'Content-Type': 'application/json' } }; },
        function (i) { return { method: 'POST', body: 'x', headers: { 'Host-Invoke-Key': 'k', 'Host-Callback': '-' + i, 'Host-Error': '1' } }; },
        function (i) { return { method: 'PUT', body: 'x' }; },
        function (i) { return { method: 'POST', body: new Uint8Array([i & 255, 0, 255]), headers: { 'Content-Type': 'text/x-' + i } }; },
        function (i) { return { method: 'POST', body: '{"a":' + i, headers: { 'Content-Type': 'application/json', 'Host-Invoke-Key': 'k', 'Host-Callback': '1', 'Host-Error': String(i) } }; },
        function (i) { return { method: 'POST', body: new Blob(['b' + i]), headers: { 'Host-Invoke-Key': 'k' } }; }
      ];
      var answered = 0;
      for (var start = 0; start < 10000; start += 200) {
        var batch = [];
        for (var i = start; i < start + 200; i++) {
          var path = i % 3 === 0 ? '%FF%FE' + i : 'plugin:x|' + i;
          batch.push(fetch('ipc://localhost/' + path, variants[i % variants.length](i)).then(function (r) { answered++; return r.arrayBuffer(); }));
        }
        await Promise.all(batch);
      }
      expect(answered === 10000, 'answered ' + answered);
      await rejectsWith(H.invoke('plugin:__HOST_CHANNEL__|fetch'), 'missing channel id header');
      return answered + ' answered';
    });
    await check('malformed-envelopes', async function () {
      var samples = ['', '{', '[]', 'null', '{"cmd":1}', '{"cmd":"a","callback":-1,"error":1,"payload":1,"__HOST_INVOKE_KEY__":"k"}',
                     '{"cmd":"a","callback":1,"error":1,"__HOST_INVOKE_KEY__":"k"}', '\u0000\uffff', '{"cmd":"a","cmd":"b"}',
                     '{"cmd":"a","callback":1,"error":2,"payload":{},"options":{"headers":{"bad name":"v"}},"__HOST_INVOKE_KEY__":"k"}'];
      jsonErrors = 0;
      for (var i = 0; i < 10000; i++) window.ipc.postMessage(samples[i % samples.length] + (i % 7 === 0 ? ' ' + i : ''));
      for (var waited = 0; jsonErrors < 10000 && waited < 60000; waited += 100) await sleep(100);
      expect(jsonErrors === 10000, 'JSON errors seen: ' + jsonErrors);
      await rejectsWith(H.invoke('plugin:__HOST_CHANNEL__|fetch'), 'missing channel id header');
      return jsonErrors + ' JSON errors';
    });
  }

  function sizedOk(value, n) {
    expect(Array.isArray(value) && value.length === 1, 'sized answer shape');
    expect(value[0].indexOf("'\\") === 0 && JSON.stringify(value).length === n, 'sized answer ' + n + ': ' + JSON.stringify(value).length);
  }

  async function transportChecks(transport) {
    var tag = '-' + transport;
    await check('granted' + tag, async function () {
      var before = H.callbacks.size;
      var r = await H.invoke('plugin:bridgetest|echo', { a: 1 });
      expect(r.transport === transport && r.payload.a === 1, JSON.stringify(r));
      // A settled call leaves neither of its callbacks behind.
      expect(H.callbacks.size === before, 'callbacks ' + before + ' -> ' + H.callbacks.size);
    });
    await check('ungranted' + tag, async function () {
      var before = H.callbacks.size;
      await rejectsWith(H.invoke('plugin:bridgetest|refused'), 'Command plugin:bridgetest|refused not allowed by ACL');
      expect(H.callbacks.size === before, 'callbacks ' + before + ' -> ' + H.callbacks.size);
      await rejectsWith(H.invoke('plugin:webview|print'), 'Command plugin:webview|print not allowed by ACL');
      await rejectsWith(H.invoke('plugin:bridgetest|nothing'), 'Command plugin:bridgetest|nothing not allowed by ACL');
    });
    await check('raw-payloads' + tag, async function () {
      var u8 = await H.invoke('plugin:bridgetest|echo', new Uint8Array([1, 2, 255]));
      var buffer = await H.invoke('plugin:bridgetest|echo', new Uint8Array([4, 5]).buffer);
      var view = await H.invoke('plugin:bridgetest|echo', new DataView(new Uint8Array([6, 7, 8]).buffer, 1));
      if (transport === 'scheme') {
        expect(u8.contentType === 'application/octet-stream' && JSON.stringify(u8.raw) === '[1,2,255]', 'u8 ' + JSON.stringify(u8));
        expect(JSON.stringify(buffer.raw) === '[4,5]', 'buffer ' + JSON.stringify(buffer));
        expect(JSON.stringify(view.raw) === '[7,8]', 'view ' + JSON.stringify(view));
        var array = await H.invoke('plugin:bridgetest|echo', [1, 2, 3]);
        expect(array.contentType === 'application/octet-stream' && array.raw !== null, 'array ' + JSON.stringify(array));
      } else {
        expect(JSON.stringify(u8.payload) === '[1,2,255]' && JSON.stringify(buffer.payload) === '[4,5]', 'json ' + JSON.stringify([u8, buffer]));
      }
      var bytes = await H.invoke('plugin:bridgetest|bytes', { n: 300 });
      var list = transport === 'scheme' ? Array.from(new Uint8Array(bytes)) : bytes;
      expect(bytes instanceof (transport === 'scheme' ? ArrayBuffer : Array) && list.length === 300 && list[299] === 43, 'bytes answer');
      var replaced = await H.invoke('plugin:bridgetest|echo', {
        m: new Map([['k', 1]]), u: new Uint8Array([1, 2]), b: new Uint8Array([3]).buffer,
        c: { __HOST_TO_IPC_KEY__: function () { return 'custom'; } } });
      var p = replaced.payload;
      expect(p.m.k === 1 && p.u.join() === '1,2' && p.b.join() === '3' && p.c === 'custom', 'replacer ' + JSON.stringify(p));
    });
    await check('caller-headers' + tag, async function () {
      // The caller's headers travel with the call; the bridge's own always win.
      var r = await settle(H.invoke('plugin:bridgetest|echo', { a: 2 },
                                    { headers: { 'X-Extra': 'yes', 'Host-Callback': '1' } }), 10000);
      expect(r.ok && r.value.extra === 'yes' && r.value.payload.a === 2, JSON.stringify(r));
      if (transport === 'scheme') {
        var h = await H.invoke('plugin:bridgetest|echo', {}, { headers: new Headers({ 'X-Extra': 'also' }) });
        expect(h.extra === 'also', JSON.stringify(h));
      }
    });
    await check('answer-sizes' + tag, async function () {
      sizedOk(await H.invoke('plugin:bridgetest|sized', { n: 10240 }), 10240);
      sizedOk(await H.invoke('plugin:bridgetest|sized', { n: 10241 }), 10241);
    });
    await check('dropped' + tag, async function () {
      // A command that loses its call answers with the bridge's failure, once, and never runs
      // again through the other transport.
      var dropped = 'the call was dropped without an answer';
      var before = warnings.length;
      var key = 'dropped' + tag;
      await rejectsWith(H.invoke('plugin:bridgetest|drop', { key: key }), dropped);
      await rejectsWith(H.invoke('plugin:bridgetest|drop', { key: key + '-worker', worker: true }), dropped);
      await sleep(500);
      var runs = [await H.invoke('plugin:bridgetest|runs', { key: key }),
                  await H.invoke('plugin:bridgetest|runs', { key: key + '-worker' })];
      expect(runs.join() === '1,1', 'runs ' + runs);
      expect(warnings.length === before, 'warnings ' + JSON.stringify(warnings.slice(before)));
    });
    await check('reverse-order' + tag, async function () {
      var finished = [];
      var calls = [400, 300, 200, 100, 0].map(function (ms) {
        return H.invoke('plugin:bridgetest|delay', { ms: ms, value: 'v' + ms }).then(function (v) { finished.push(v); return v; });
      });
      var values = await Promise.all(calls);
      expect(values.join() === 'v400,v300,v200,v100,v0', 'values ' + values);
      expect(finished.join() === 'v0,v100,v200,v300,v400', 'finish order ' + finished);
    });
  }

  // A channel as a page library would make one: a callback that is not once-only, the messages
  // kept in arrival order, the end notice's index.
  function openChannel() {
    var channel = { received: [] };
    var ended = new Promise(function (resolve) { channel.end = resolve; });
    var id = H.transformCallback(function (m) {
      if (m.end) channel.end(m.index); else channel.received.push(m);
    });
    channel.arg = '__CHANNEL__:' + id;
    channel.finished = async function (ms) {
      var count = await Promise.race([ended, sleep(ms).then(function () { return -1; })]);
      expect(count >= 0, 'no end notice; received ' + channel.received.length);
      for (var waited = 0; channel.received.length < count && waited < ms; waited += 20) await sleep(20);
      return count;
    };
    return channel;
  }

  async function channelChecks() {
    await check('channel-sizes', async function () {
      // The queued message is fetched first, so the inline one sent after it arrives first.
      var c = openChannel();
      await H.invoke('plugin:bridgetest|stream', {
        onMessage: c.arg, messages: ['json:8192', 'json:8191', 'raw:1024', 'raw:1023'] });
      expect(await c.finished(10000) === 4, 'end index');
      var order = c.received.map(function (m) { return m.index; });
      expect(order.indexOf(1) < order.indexOf(0) && order.indexOf(3) < order.indexOf(2),
             'arrival order ' + order);
      var byIndex = {};
      c.received.forEach(function (m) { byIndex[m.index] = m.message; });
      expect(byIndex[0] === 'x'.repeat(8190) && byIndex[1] === 'x'.repeat(8189), 'json messages');
      [[2, 1024], [3, 1023]].forEach(function (pair) {
        var m = byIndex[pair[0]];
        expect(m instanceof ArrayBuffer && m.byteLength === pair[1], 'raw ' + pair[0] + ': ' + Object.prototype.toString.call(m));
        var bytes = new Uint8Array(m);
        expect(bytes[0] === 0 && bytes[255] === 255 && bytes[256] === 0, 'raw bytes ' + pair[0]);
      });
      // This channel queued the process's first two data ids; both were fetched already.
      for (var dataId of ['0', '1']) {
        await rejectsWith(H.invoke('plugin:__HOST_CHANNEL__|fetch', null, { headers: { 'Host-Channel-Id': dataId } }),
                          'data not found');
      }
    });
    await check('channel-end', async function () {
      var c = openChannel();
      await H.invoke('plugin:bridgetest|stream', { onMessage: c.arg, messages: ['json:10', 'json:10', 'json:10'] });
      expect(await c.finished(10000) === 3, 'end index');
      expect(c.received.map(function (m) { return m.index; }).join() === '0,1,2', 'indices');
      // A callback that throws loses none of the messages after it.
      var heard = [];
      var throwing = { received: heard };
      var ended = new Promise(function (resolve) {
        throwing.arg = '__CHANNEL__:' + H.transformCallback(function (m) {
          if (m.end) return resolve(m.index);
          heard.push(m.index);
          if (m.index === 0) throw new Error('page callback failed');
        });
      });
      await H.invoke('plugin:bridgetest|stream', { onMessage: throwing.arg, messages: ['json:10', 'json:10', 'json:10'] });
      expect(await ended === 3 && heard.join() === '0,1,2', 'after a throw: ' + heard);
      await rejectsWith(H.invoke('plugin:bridgetest|stream', { onMessage: '__CHANNEL__:-1' }),
                        'invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format');
      await rejectsWith(H.invoke('plugin:bridgetest|stream', { onMessage: 7 }),
                        'invalid args `onMessage` for command `stream`: invalid type: integer `7`, expected a string');
    });
    await check('channel-threads', async function () {
      var c = openChannel();
      await H.invoke('plugin:bridgetest|stream', { onMessage: c.arg, threads: 4, perThread: 50 });
      expect(await c.finished(20000) === 200, 'end index');
      var indices = c.received.map(function (m) { return m.index; }).sort(function (a, b) { return a - b; });
      var pairs = new Set(c.received.map(function (m) { return m.message.t + '/' + m.message.i; }));
      expect(indices.length === 200 && indices.every(function (v, i) { return v === i; }), 'indices');
      expect(pairs.size === 200, 'messages ' + pairs.size);
    });
  }

  async function resourceChecks() {
    await check('resources-close', async function () {
      var rid = await H.invoke('plugin:bridgetest|hold', { table: 'app' });
      expect(await H.invoke('plugin:resources|close', { rid: rid }) === null, 'app rid');
      await rejectsWith(H.invoke('plugin:resources|close', { rid: rid }), 'The resource id ' + rid + ' is invalid.');
      for (var table of ['webview', 'window']) {
        var held = await H.invoke('plugin:bridgetest|hold', { table: table });
        expect(await H.invoke('plugin:resources|close', { rid: held }) === null, table + ' rid');
      }
    });
  }

  async function localSuite() {
    await check('globals', globals);
    await transportChecks('scheme');
    await channelChecks();
    await resourceChecks();
    await check('fallback', async function () {
      var before = warnings.length;
      var r = await settle(H.invoke('plugin:bridgetest|badjson'), 10000);
      expect(r.ok === false && typeof r.error === 'string' && r.error.indexOf('JSON error: ') === 0, 'badjson ' + JSON.stringify(r));
      expect(warnings.slice(before).some(function (w) {
        return w.indexOf('IPC custom protocol failed, Host will now use the postMessage interface instead') === 0;
      }), 'no fallback warning: ' + JSON.stringify(warnings.slice(before)));
    });
    await transportChecks('handler');
    await check('wrong-key', wrongKey);
  }

  // A slow command still running on a worker when the test ends the program.
  async function exitSuite() {
    var slow = H.invoke('plugin:bridgetest|slow', { ms: 2000 });
    await report('slow-started', true, '');
    await settle(slow, 10000);
  }

  // Figures for the benchmark: the custom scheme first, then the message handler.
  async function benchSuite() {
    await new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = reportBase + '/bench_bridge_page.js';
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
    var raw = new Uint8Array(10 * 1024 * 1024);
    function swallow(p) { return p.catch(function () {}); }
    // `only=scheme` or `only=handler` measures one transport (for profiling it).
    var only = params.get('only');
    var both = {
      trivial: function () { return H.invoke('plugin:bridgetest|noop'); },
      refused: function () { return swallow(H.invoke('plugin:bridgetest|refused')); }
    };
    if (only !== 'handler') {
      await window.runBridgeBench({ scheme: {
        trivial: both.trivial, refused: both.refused,
        raw10: function () { return H.invoke('plugin:bridgetest|sink', raw); },
        json10: function () { return H.invoke('plugin:bridgetest|sized', { n: 10 * 1024 * 1024 }); }
      } }, post);
    }
    if (only === 'scheme') return;
    await swallow(H.invoke('plugin:bridgetest|badjson'));
    await window.runBridgeBench({ handler: both }, post);
  }

  // Figures for the channel benchmark.
  async function channelBenchSuite() {
    await new Promise(function (resolve, reject) {
      var script = document.createElement('script');
      script.src = reportBase + '/bench_channel_page.js';
      script.onload = resolve;
      script.onerror = reject;
      document.head.appendChild(script);
    });
    await window.runChannelBench({
      channel: function (callback) { return '__CHANNEL__:' + H.transformCallback(callback); },
      stream: function (arg, size, count) {
        return H.invoke('plugin:bridgetest|stream', { onMessage: arg, messages: new Array(count).fill('json:' + size) });
      },
      listen: function (callback) {
        return H.invoke('plugin:event|listen', { event: 'bench-event', target: { kind: 'Any' },
          handler: H.transformCallback(callback) });
      },
      emit: function (count) {
        return H.invoke('plugin:bridgetest|emit', { event: 'bench-event', count: count });
      },
      invokeLarge: function (count) {
        var all = [];
        for (var i = 0; i < count; i++) all.push(H.invoke('plugin:bridgetest|sized', { n: 65536 }));
        return Promise.all(all);
      }
    }, post);
  }

  // Waits for a result another page reported to the test's server.
  async function resultOf(name) {
    for (;;) {
      var answer = await fetch(reportBase + '/result/' + name);
      if (answer.ok) return answer.json();
      await sleep(50);
    }
  }
  function fetchQueued(id) {
    return H.invoke('plugin:__HOST_CHANNEL__|fetch', null, { headers: { 'Host-Channel-Id': String(id) } });
  }

  // Channel data of the window "main" (suite "owner") and the page of a second window (suite
  // "foreign") that tries to take it.
  async function ownerSuite() {
    var id = null;
    await check('parked', async function () {
      id = await H.invoke('plugin:bridgetest|park', { size: 10000 });
      expect(typeof id === 'number', 'data id ' + id);
      return id;
    });
    await resultOf('foreign-fetch');
    await check('own-fetch', async function () {
      var body = await fetchQueued(id);
      expect(typeof body === 'string' && body.length === 9998, 'body ' + String(body).slice(0, 40));
      return 'ok';
    });
  }
  async function foreignSuite() {
    var parked = await resultOf('parked');
    await check('foreign-fetch', function () {
      return rejectsWith(fetchQueued(parked.detail), 'data not found');
    });
  }

  async function main() {
    if (suite === 'foreign') { await foreignSuite(); return; }
    if (suite === 'owner') await ownerSuite();
    else if (suite === 'remote') await remoteSuite();
    else if (suite === 'local') await localSuite();
    else if (suite === 'bench') await benchSuite();
    else if (suite === 'channelbench') await channelBenchSuite();
    else if (suite === 'exit') { await exitSuite(); return; }
    await post('/done', { errors: errors });
  }
  addEventListener('load', function () { main(); });
})();
