// End-to-end checks of page-built menus, written against the page globals only. The test's
// loopback server names the next step at GET {report}/next; the page answers each step at
// POST /result {name, ok, detail} and sends every message of its menu channel to /event.
(function () {
  var params = new URLSearchParams(location.search);
  var reportBase = params.get('report');
  var H = window.__HOST_INTERNALS__;

  function post(path, body) {
    return fetch(reportBase + path, { method: 'POST', mode: 'no-cors', body: JSON.stringify(body) });
  }
  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function expect(cond, what) { if (!cond) throw new Error(what); }
  function menu(command, args) { return H.invoke('plugin:menu|' + command, args); }

  // Every activation of the menus below arrives here, in order.
  var channel = '__CHANNEL__:' + H.transformCallback(function (m) {
    if (m && m.message) post('/event', m.message);
  });
  var state = {};

  var steps = {
    'ready': async function () { return document.readyState; },
    'app-menu': async function () {
      var bar = await menu('new', { kind: 'Menu', handler: channel, options: { items: [
        { id: 'kitchen', text: 'Kitchen', items: [{ id: 'fire', text: 'Fire course' }] }] } });
      var replaced = await menu('set_as_app_menu', { rid: bar.rid, kind: 'Menu' });
      expect(replaced && replaced.kind === 'Menu', 'replaced ' + JSON.stringify(replaced));
      var titles = [];
      for (var item of await menu('items', { rid: replaced.rid, kind: 'Menu' })) {
        titles.push(await menu('text', { rid: item.rid, kind: item.kind }));
      }
      return titles;
    },
    'window-menu': async function () {
      var bar = await menu('new', { kind: 'Menu', handler: channel, options: { items: [
        { id: 'orders', text: '&Orders', items: [
          { id: 'new-order', text: 'New order', accelerator: 'CmdOrCtrl+Shift+N' },
          { id: 'sound', text: 'Sound alerts', checked: false },
          { item: 'Separator' },
          { id: 'refund', text: 'Refund', enabled: false }] },
        { id: 'tables', text: 'Tables', items: [{ id: 'floor', text: 'Floor plan' }] }] } });
      expect(bar.kind === 'Menu' && typeof bar.rid === 'number', JSON.stringify(bar));
      state.bar = bar;
      var replaced = await menu('set_as_window_menu', { rid: bar.rid, kind: 'Menu' });
      expect(replaced === null, 'replaced ' + JSON.stringify(replaced));
      return bar;
    },
    'is-checked': async function () {
      var orders = await menu('get', { rid: state.bar.rid, kind: 'Menu', id: 'orders' });
      var sound = await menu('get', { rid: orders.rid, kind: 'Submenu', id: 'sound' });
      return await menu('is_checked', { rid: sound.rid, kind: 'Check' });
    },
    'popup-at': async function () {
      var context = await menu('new', { kind: 'Menu', handler: channel, options: { items: [
        { id: 'print-ticket', text: 'Print ticket' }, { id: 'void-ticket', text: 'Void ticket' }] } });
      state.context = context;
      return await menu('popup', { rid: context.rid, position: { x: 200, y: 150 } });
    },
    'popup-pointer': async function () {
      return await menu('popup', { rid: state.context.rid, kind: 'Menu' });
    },
  };

  async function poll() {
    var done = {};
    for (;;) {
      var next = '';
      try { next = await (await fetch(reportBase + '/next')).text(); } catch (e) { /* retry */ }
      if (next && steps[next] && !done[next]) {
        done[next] = true;
        try {
          await post('/result', { name: next, ok: true, detail: await steps[next]() });
        } catch (e) {
          await post('/result', { name: next, ok: false, detail: String(e) });
        }
      }
      await sleep(50);
    }
  }
  poll();
})();
