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

  // Reports the window's focus and visibility as the host sees them, under a fresh name each
  // time the test asks ("state-1", "state-2", …).
  async function reportState(asked) {
    var focused = await H.invoke('plugin:window|is_focused');
    var visible = await H.invoke('plugin:window|is_visible');
    await post('/result', { name: 'state-' + asked, ok: true, detail: { focused: focused, visible: visible } });
  }

  async function run() {
    await check('listen-and-names', listenAndNames);
    await check('filters', filters);
    await check('host-events', hostEvents);
    await post('/stage', { stage: 'window' });
    // The test answers /next with "state N" to ask for the window's state, and "close-any"
    // for the switch of the close subscription.
    var answered = 0;
    for (;;) {
      var next = await (await fetch(reportBase + '/next')).text();
      var state = /^state (\d+)$/.exec(next);
      if (state && Number(state[1]) > answered) {
        answered = Number(state[1]);
        await reportState(answered);
      } else if (next === 'close-any') {
        await check('close-with-any', closeWithAny);
        await post('/stage', { stage: 'close-any' });
        return;
      }
      await sleep(50);
    }
  }

  // Watches what the host's deliveries ask this page for: the page record is a proxy made
  // before the first subscription (the host's subscribe script keeps a record that exists),
  // and every id a delivery looks up is noted as "event id".
  function watchDeliveries() {
    var looked = [];
    var byName = Object.create(null);
    var record = Object.create(null);
    var proxy = new Proxy(record, {
      get: function (target, name) {
        if (typeof name !== 'string') return target[name];
        if (!(name in target)) target[name] = Object.create(null);
        return byName[name] || (byName[name] = new Proxy(target[name], {
          get: function (ids, id) {
            if (typeof id === 'string') looked.push(name + ' ' + id);
            return ids[id];
          }
        }));
      }
    });
    Object.defineProperty(window, '__internal_unstable_listeners_object_id__', { value: proxy });
    return looked;
  }

  // One page of a series of reloads (round N in the query). Each round subscribes to "probe"
  // and to the window's close request, then reloads; the old page's subscriptions must be gone
  // from the host: an emission before this page subscribes reaches nobody, and a delivery to
  // this page carries its own id only. The last round subscribes to nothing and hands over.
  async function reloadRound() {
    var looked = watchDeliveries();
    var round = Number(params.get('round') || '1');
    var last = Number(params.get('rounds'));
    await check('round-' + round, async function () {
      // Subscribes, and hands back the first delivery to come.
      async function subscribe(event) {
        var arrived;
        var first = new Promise(function (resolve) { arrived = resolve; });
        await listen(event, ANY, arrived);
        return { first: first };
      }
      // Deliveries to one web view run in emission order: once "marker" is heard, a delivery
      // of the earlier "probe" would have come first.
      var marker = await subscribe('marker');
      await H.invoke('plugin:event|emit', { event: 'probe' });
      await H.invoke('plugin:event|emit', { event: 'marker' });
      await marker.first;
      var stale = looked.filter(function (l) { return l.startsWith('probe '); });
      expect(stale.length === 0, 'the old page\'s subscriptions were delivered: ' + stale);
      var probe = await subscribe('probe');
      await H.invoke('plugin:event|emit', { event: 'probe' });
      var own = (await probe.first).id;
      var ids = looked.filter(function (l) { return l.startsWith('probe '); });
      expect(ids.length === 1 && ids[0] === 'probe ' + own, 'probe delivered ' + ids);
      return ids.length;
    });
    if (round === last) {
      await post('/stage', { stage: 'reloaded' });
      return;
    }
    await listen('host://close-requested', { kind: 'Window', label: 'main' }, function () {});
    params.set('round', String(round + 1));
    history.replaceState(null, '', '?' + params.toString());
    location.reload();
  }

  // Follows the desktop's theme: every host://theme-changed goes to /event together with what
  // `plugin:window|theme` answers right after it.
  async function followTheme() {
    await check('theme-initial', function () { return H.invoke('plugin:window|theme'); });
    await listen('host://theme-changed', { kind: 'Window', label: 'main' }, async function (e) {
      var asked = await H.invoke('plugin:window|theme');
      post('/event', { event: e.event, payload: e.payload, tag: 'window', theme: asked });
    });
    await post('/stage', { stage: 'theme' });
  }

  var mode = params.get('mode');
  if (mode === 'reload') reloadRound();
  else if (mode === 'theme') followTheme();
  else run();
})();
