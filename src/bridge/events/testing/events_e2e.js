// End-to-end checks of page events, written against the page globals only. Results go to the
// test's loopback server: POST {report}/result {name, ok, detail}; host events the page hears
// go to /event {event, payload, id, tag}; /stage tells the test which step the page reached.
(function () {
  var params = new URLSearchParams(location.search);
  var reportBase = params.get('report');
  var H = window.__HOST_INTERNALS__;

  function post(path, body) {
    return fetch(reportBase + path, { method: 'POST', mode: 'no-cors', body: JSON.stringify(body) });
  }
  function report(name, ok, detail) { return post('/result', { name: name, ok: ok, detail: detail }); }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function expect(cond, what) { if (!cond) throw new Error(what); }
  async function check(name, body) {
    try { await report(name, true, await body()); }
    catch (e) { await report(name, false, String(e && e.stack ? e.message + ' @ ' + e.stack : e)); }
  }
  async function rejection(promise) {
    try { await promise; } catch (e) { return e; }
    throw new Error('expected a rejection');
  }

  // A page library in a few lines: listen with a callback, unlisten both sides.
  function listen(event, target, callback) {
    var handler = H.transformCallback(callback);
    return H.invoke('plugin:event|listen', { event: event, target: target, handler: handler });
  }
  function unlisten(event, id) {
    window.__HOST_EVENT_PLUGIN_INTERNALS__.unregisterListener(event, id);
    return H.invoke('plugin:event|unlisten', { event: event, eventId: id });
  }
  var ANY = { kind: 'Any' };

  async function listenAndNames() {
    var first = await listen('first', ANY, function () {});
    var second = await listen('second', ANY, function () {});
    expect(first === 0 && second === 1, 'ids ' + first + ', ' + second);
    for (var name of ['', 'host://x', 'bestellung-überfällig_2/a:b', '注文']) {
      expect(typeof (await listen(name, ANY, function () {})) === 'number', 'name ' + name);
    }
    var refused = await rejection(listen('a.b', ANY, function () {}));
    expect(refused === "only alphanumeric, '-', '/', ':', '_' permitted for event names: a.b",
           'a.b: ' + refused);
    var badKind = await rejection(listen('x', { kind: 'Nope' }, function () {}));
    expect(badKind === 'invalid args `target` for command `listen`: unknown variant `Nope`, ' +
           'expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`', badKind);
    var noLabel = await rejection(listen('x', { kind: 'Window' }, function () {}));
    expect(noLabel === 'invalid args `target` for command `listen`: missing field `label`', noLabel);
    var missing = await rejection(H.invoke('plugin:event|listen', { event: 'x', handler: 1 }));
    expect(missing === 'command listen missing required key target', missing);
    return 'ok';
  }

  // Every emission against every kind of subscription: which callbacks ran.
  async function filters() {
    var targets = [ANY, { kind: 'AnyLabel', label: 'main' }, { kind: 'App' },
                   { kind: 'Window', label: 'main' }, { kind: 'Webview', label: 'main' },
                   { kind: 'WebviewWindow', label: 'main' }, { kind: 'Window', label: 'other' },
                   { kind: 'Webview', label: 'other' }];
    var hits = targets.map(function () { return 0; });
    var payloads = [];
    for (var i = 0; i < targets.length; i++) {
      (function (i) {
        listen('filter', targets[i], function (e) { hits[i]++; payloads.push(e); });
      })(i);
    }
    await sleep(50);
    var cases = [
      ['emit', null, 'XXXXXXXX'],
      ['emit_to Any', ANY, 'XXXXXXXX'],
      ['emit_to AnyLabel main', { kind: 'AnyLabel', label: 'main' }, 'X..XXX..'],
      ['emit_to App', { kind: 'App' }, 'X.X.....'],
      ['emit_to Window main', { kind: 'Window', label: 'main' }, 'X..X....'],
      ['emit_to Webview other', { kind: 'Webview', label: 'other' }, 'X......X'],
      ['emit_to WebviewWindow main', { kind: 'WebviewWindow', label: 'main' }, 'X....X..'],
    ];
    var wrong = [];
    for (var c of cases) {
      hits.fill(0);
      payloads.length = 0;
      if (c[1] === null) await H.invoke('plugin:event|emit', { event: 'filter', payload: { n: 1 } });
      else await H.invoke('plugin:event|emit_to', { target: c[1], event: 'filter', payload: { n: 1 } });
      await sleep(100);
      var got = hits.map(function (h) { return h === 1 ? 'X' : h === 0 ? '.' : String(h); }).join('');
      if (got !== c[2]) wrong.push(c[0] + ': ' + got + ' instead of ' + c[2]);
      var p = payloads[0];
      if (!p || p.event !== 'filter' || p.payload.n !== 1 || typeof p.id !== 'number') {
        wrong.push(c[0] + ': event data ' + JSON.stringify(p));
      }
    }
    // A missing payload is null; an unlistened id hears nothing more; an unknown id is fine.
    var seen = [];
    var id = await listen('once', ANY, function (e) { seen.push(e.payload); });
    await H.invoke('plugin:event|emit', { event: 'once' });
    await sleep(100);
    expect((await unlisten('once', id)) === null, 'unlisten answers null');
    expect((await H.invoke('plugin:event|unlisten', { event: 'once', eventId: 999999 })) === null,
           'unknown id');
    await H.invoke('plugin:event|emit', { event: 'once', payload: 2 });
    await sleep(100);
    if (seen.length !== 1 || seen[0] !== null) wrong.push('once: ' + JSON.stringify(seen));
    expect(wrong.length === 0, wrong.join('; '));
    return 'ok';
  }

  // Host events, reported as they come; the test drives the window through the X server.
  async function hostEvents() {
    var names = ['host://resize', 'host://move', 'host://focus', 'host://blur',
                 'host://close-requested', 'host://drag-enter', 'host://drag-over',
                 'host://drag-drop', 'host://drag-leave'];
    for (var name of names) {
      await listen(name, { kind: 'Window', label: 'main' }, function (e) {
        post('/event', { event: e.event, payload: e.payload, tag: 'window' });
      });
    }
    // An Any subscription to the resize as well: it must hear it too.
    await listen('host://resize', ANY, function (e) {
      post('/event', { event: e.event, payload: e.payload, tag: 'any' });
    });
    return 'ok';
  }

  // Replaces the Window subscription to the close request by an Any one, which must not keep
  // the window open.
  async function closeWithAny() {
    var record = window.__internal_unstable_listeners_object_id__['host://close-requested'];
    for (var id of Object.getOwnPropertyNames(record)) await unlisten('host://close-requested', Number(id));
    await listen('host://close-requested', ANY, function (e) {
      post('/event', { event: e.event, payload: e.payload, tag: 'any' });
    });
    return 'ok';
  }

  async function run() {
    await check('listen-and-names', listenAndNames);
    await check('filters', filters);
    await check('host-events', hostEvents);
    await post('/stage', { stage: 'window' });
    // The test asks for the switch by answering /next with "close-any".
    for (;;) {
      var next = await (await fetch(reportBase + '/next')).text();
      if (next === 'close-any') {
        await check('close-with-any', closeWithAny);
        await post('/stage', { stage: 'close-any' });
        return;
      }
      await sleep(100);
    }
  }
  run();
})();
