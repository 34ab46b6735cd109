// plugin:window|… — the calling window "main" on the test's X display (one screen, or the two
// of scripts/with-two-monitors, where catalogue_monitors_e2e_test.py compares with the X server).
(function () {
  var c = window.catalogue;
  var dpr = window.devicePixelRatio;
  function is(want) { return function (answer) { c.equal(answer, want); }; }
  function isPosition(p) {
    c.expect(p && Number.isInteger(p.x) && Number.isInteger(p.y) && Object.keys(p).length === 2,
             'not a position: ' + c.show(p));
  }
  function isSize(s) {
    c.expect(s && Number.isInteger(s.width) && Number.isInteger(s.height) && s.width > 0 &&
             s.height > 0 && Object.keys(s).length === 2, 'not a size: ' + c.show(s));
  }
  function isMonitor(m) {
    c.expect(m && typeof m.name === 'string' && typeof m.scaleFactor === 'number', 'not a monitor: ' + c.show(m));
    isPosition(m.position); isSize(m.size); isPosition(m.workArea.position); isSize(m.workArea.size);
    c.expect(m.workArea.size.width <= m.size.width && m.workArea.size.height <= m.size.height,
             'a work area larger than its monitor: ' + c.show(m));
  }
  function contains(m, p) {
    return p.x >= m.position.x && p.x < m.position.x + m.size.width &&
           p.y >= m.position.y && p.y < m.position.y + m.size.height;
  }
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:window|get_all_windows', check: is(['main']) },
    { cmd: 'plugin:window|title', check: is('Morvella') },
    { cmd: 'plugin:window|theme', check: function (t) { c.expect(t === 'light' || t === 'dark', 'theme ' + c.show(t)); } },
    { cmd: 'plugin:window|scale_factor', check: is(dpr) },
    { cmd: 'plugin:window|inner_size', check: function (size, ctx) {
      isSize(size);
      c.expect(Math.abs(size.width - Math.round(window.innerWidth * dpr)) <= 1, 'width against the page: ' + c.show(size));
      ctx.innerSize = size;
    } },
    { cmd: 'plugin:window|outer_size', check: function (size, ctx) {
      isSize(size);
      c.expect(size.width >= ctx.innerSize.width && size.height > ctx.innerSize.height,
               'the frame ' + c.show(size) + ' around ' + c.show(ctx.innerSize));
    } },
    { cmd: 'plugin:window|outer_position', check: function (p, ctx) { isPosition(p); ctx.outer = p; } },
    { cmd: 'plugin:window|inner_position', check: function (p, ctx) {
      isPosition(p);
      c.expect(p.x >= ctx.outer.x && p.y > ctx.outer.y, 'the content ' + c.show(p) + ' inside the frame at ' + c.show(ctx.outer));
    } },
    { cmd: 'plugin:window|is_fullscreen', check: is(false) },
    { cmd: 'plugin:window|is_minimized', check: is(false) },
    { cmd: 'plugin:window|is_maximized', check: is(false) },
    { cmd: 'plugin:window|is_focused', check: function (f) { c.expect(typeof f === 'boolean', c.show(f)); } },
    { cmd: 'plugin:window|is_decorated', check: is(true) },
    { cmd: 'plugin:window|is_resizable', check: is(true) },
    { cmd: 'plugin:window|is_maximizable', check: is(true) },
    { cmd: 'plugin:window|is_minimizable', check: is(true) },
    { cmd: 'plugin:window|is_closable', check: is(true) },
    { cmd: 'plugin:window|is_visible', check: is(true) },
    { cmd: 'plugin:window|is_enabled', check: is(true) },
    { cmd: 'plugin:window|is_always_on_top', check: is(false) },
    { cmd: 'plugin:window|available_monitors', check: function (monitors, ctx) {
      c.expect(Array.isArray(monitors) && monitors.length >= 1, c.show(monitors));
      monitors.forEach(isMonitor);
      ctx.monitors = monitors;
    } },
    { cmd: 'plugin:window|primary_monitor', check: function (m, ctx) {
      isMonitor(m);
      c.equal(m.position, { x: 0, y: 0 }, 'desktop coordinates start at the primary monitor');
      c.expect(ctx.monitors.some(function (o) { return c.show(o) === c.show(m); }), 'among the monitors');
      ctx.primary = m;
    } },
    { cmd: 'plugin:window|current_monitor', check: function (m, ctx) {
      isMonitor(m);
      c.expect(contains(m, { x: ctx.outer.x + 10, y: ctx.outer.y + 10 }), c.show(m) + ' holds the window at ' + c.show(ctx.outer));
    } },
    { cmd: 'plugin:window|monitor_from_point', args: { x: 10, y: 20 },
      check: function (m, ctx) { c.equal(m, ctx.primary); } },
    { cmd: 'plugin:window|monitor_from_point', args: { x: -100000, y: 5 }, check: is(null) },
    // The test put the pointer there before the program started.
    { cmd: 'plugin:window|cursor_position', check: function (p) {
      var want = { x: Number(c.params.get('cursorX')), y: Number(c.params.get('cursorY')) };
      if (c.params.has('cursorX')) c.equal(p, want); else isPosition(p);
    } },
    { cmd: 'plugin:window|internal_toggle_maximize', check: async function (answer, ctx) {
      c.equal(answer, null);
      await c.waitFor(function () { return c.invoke('plugin:window|is_maximized'); }, 'maximized');
      var size = await c.waitFor(async function () {
        var s = await c.invoke('plugin:window|inner_size');
        return s.width > ctx.innerSize.width && s;
      }, 'a larger inner size');
      c.expect(size.width <= ctx.primary.workArea.size.width, 'maximized within the work area: ' + c.show(size));
    } },
    { cmd: 'plugin:window|internal_toggle_maximize', check: async function (answer, ctx) {
      await c.waitFor(async function () { return !(await c.invoke('plugin:window|is_maximized')); }, 'restored');
      await c.waitFor(async function () {
        return c.show(await c.invoke('plugin:window|inner_size')) === c.show(ctx.innerSize);
      }, 'the size from before, ' + c.show(ctx.innerSize));
    } },
    { cmd: 'plugin:window|activity_name', error: 'Command activity_name not found' },
    { cmd: 'plugin:window|scene_identifier', error: 'Command scene_identifier not found' },
    // Bad argument.
    { cmd: 'plugin:window|monitor_from_point', args: { x: 'left', y: 0 },
      error: 'invalid args `x` for command `monitor_from_point`: invalid type: string "left", expected f64' }
  ]);
})();
