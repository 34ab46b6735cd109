// Rows of the command table for the `menu` component: every command with valid arguments and
// its answer, then refusals with their exact texts. Rows run in order and pass rids along in
// `ctx` (members named ctx.menu…). The application menu is given back and the window "main" ends
// with a copy of the default menu, so later rows see the same menu bar height.
// The `popup` row comes last: its context menu stays open (and holds the pointer) until a click
// or Escape, so a driver that uses the pointer or keyboard afterwards presses Escape first.
(function () {
  var H = window.__HOST_INTERNALS__;
  var channel = '__CHANNEL__:' + H.transformCallback(function () {});

  function expect(cond, what) { if (!cond) throw new Error(what); }
  function isRef(answer, kind) {
    return answer !== null && typeof answer === 'object' && typeof answer.rid === 'number' &&
      typeof answer.id === 'string' && answer.kind === kind;
  }
  function ref(entry) { return { rid: entry.rid, kind: entry.kind }; }
  function expectNull(answer) { expect(answer === null, 'expected null, got ' + JSON.stringify(answer)); }
  function onFile(extra) {
    return function (ctx) { return Object.assign({ rid: ctx.menuFile.rid, kind: 'Submenu' }, extra(ctx)); };
  }
  function onItem(name, kind, extra) {
    return function (ctx) { return Object.assign({ rid: ctx[name].rid, kind: kind }, extra || {}); };
  }

  window.catalogueRows = (window.catalogueRows || []).concat([
    // Making menus and items.
    { cmd: 'plugin:menu|new',
      args: { kind: 'Menu', handler: channel, options: { id: 'rows-bar', items: [
        { id: 'rows-file', text: '&File', items: [
          { id: 'rows-open', text: 'Open', accelerator: 'CmdOrCtrl+O' }] }] } },
      check: function (a, ctx) { expect(isRef(a, 'Menu') && a.id === 'rows-bar', JSON.stringify(a)); ctx.menuBar = a; } },
    { cmd: 'plugin:menu|get',
      args: function (ctx) { return { rid: ctx.menuBar.rid, kind: 'Menu', id: 'rows-file' }; },
      check: function (a, ctx) { expect(isRef(a, 'Submenu'), JSON.stringify(a)); ctx.menuFile = a; } },
    { cmd: 'plugin:menu|get',
      args: function (ctx) { return { rid: ctx.menuBar.rid, id: 'no-such-item' }; },
      check: expectNull },
    { cmd: 'plugin:menu|new',
      args: { kind: 'Check', handler: channel, options: { id: 'rows-check', text: 'Sound', checked: true } },
      check: function (a, ctx) { expect(isRef(a, 'Check'), JSON.stringify(a)); ctx.menuCheck = a; } },
    { cmd: 'plugin:menu|new',
      args: { kind: 'Icon', options: { id: 'rows-icon', text: 'Logo' } },
      check: function (a, ctx) { expect(isRef(a, 'Icon'), JSON.stringify(a)); ctx.menuIcon = a; } },
    { cmd: 'plugin:menu|new',
      args: { kind: 'Predefined', options: { item: 'Separator' } },
      check: function (a, ctx) { expect(isRef(a, 'Predefined'), JSON.stringify(a)); ctx.menuSeparator = a; } },

    // Items in and out, by position and by rid.
    { cmd: 'plugin:menu|append',
      args: onFile(function (ctx) { return { items: [ref(ctx.menuCheck), ref(ctx.menuSeparator)] }; }),
      check: expectNull },
    { cmd: 'plugin:menu|prepend',
      args: onFile(function (ctx) { return { items: [ref(ctx.menuIcon)] }; }),
      check: expectNull },
    { cmd: 'plugin:menu|insert',
      args: onFile(function () { return { position: 1, items: [{ id: 'rows-new', text: 'New' }] }; }),
      check: expectNull },
    { cmd: 'plugin:menu|items',
      args: onFile(function () { return {}; }),
      check: function (a, ctx) {
        var ids = a.map(function (item) { return item.id; });
        expect(JSON.stringify(ids) === JSON.stringify(
          ['rows-icon', 'rows-new', 'rows-open', 'rows-check', ctx.menuSeparator.id]), JSON.stringify(a));
        expect(a[3].rid === ctx.menuCheck.rid && a[1].kind === 'MenuItem', JSON.stringify(a));
      } },
    { cmd: 'plugin:menu|remove',
      args: onFile(function (ctx) { return { item: ref(ctx.menuSeparator) }; }),
      check: expectNull },
    { cmd: 'plugin:menu|remove_at',
      args: onFile(function () { return { position: 1 }; }),
      check: function (a) { expect(isRef(a, 'MenuItem') && a.id === 'rows-new', JSON.stringify(a)); } },
    { cmd: 'plugin:menu|remove_at',
      args: onFile(function () { return { position: 10 }; }),
      check: expectNull },

    // Getters and setters.
    { cmd: 'plugin:menu|text', args: onItem('menuIcon', 'Icon'),
      check: function (a) { expect(a === 'Logo', JSON.stringify(a)); } },
    { cmd: 'plugin:menu|set_text', args: onItem('menuIcon', 'Icon', { text: 'Brand &Logo' }),
      check: expectNull },
    { cmd: 'plugin:menu|text', args: onItem('menuIcon', 'Icon'),
      check: function (a) { expect(a === 'Brand &Logo', JSON.stringify(a)); } },
    { cmd: 'plugin:menu|is_enabled', args: onItem('menuIcon', 'Icon'),
      check: function (a) { expect(a === true, JSON.stringify(a)); } },
    { cmd: 'plugin:menu|set_enabled', args: onItem('menuIcon', 'Icon', { enabled: false }),
      check: expectNull },
    { cmd: 'plugin:menu|is_enabled', args: onItem('menuIcon', 'Icon'),
      check: function (a) { expect(a === false, JSON.stringify(a)); } },
    { cmd: 'plugin:menu|set_accelerator',
      args: onItem('menuIcon', 'Icon', { accelerator: 'CmdOrCtrl+Shift+L' }), check: expectNull },
    { cmd: 'plugin:menu|set_icon', args: onItem('menuIcon', 'Icon', { icon: null }),
      check: expectNull },
    { cmd: 'plugin:menu|is_checked', args: onItem('menuCheck', 'Check'),
      check: function (a) { expect(a === true, JSON.stringify(a)); } },
    { cmd: 'plugin:menu|set_checked', args: onItem('menuCheck', 'Check', { checked: false }),
      check: expectNull },
    { cmd: 'plugin:menu|is_checked', args: onItem('menuCheck', 'Check'),
      check: function (a) { expect(a === false, JSON.stringify(a)); } },

    // The application menu and the window's menu, each given back.
    { cmd: 'plugin:menu|set_as_windows_menu_for_nsapp', args: onFile(function () { return {}; }),
      check: expectNull },
    { cmd: 'plugin:menu|set_as_help_menu_for_nsapp', args: onFile(function () { return {}; }),
      check: expectNull },
    { cmd: 'plugin:menu|set_as_app_menu',
      args: function (ctx) { return { rid: ctx.menuBar.rid, kind: 'Menu' }; },
      check: function (a, ctx) { expect(isRef(a, 'Menu'), JSON.stringify(a)); ctx.menuStartup = a; } },
    { cmd: 'plugin:menu|items',
      args: function (ctx) { return { rid: ctx.menuStartup.rid, kind: 'Menu' }; },
      check: function (a) { expect(a.length === 6 && isRef(a[0], 'Submenu'), JSON.stringify(a)); } },
    { cmd: 'plugin:menu|set_as_app_menu',
      args: function (ctx) { return { rid: ctx.menuStartup.rid }; },
      check: function (a, ctx) { expect(isRef(a, 'Menu') && a.rid === ctx.menuBar.rid, JSON.stringify(a)); } },
    { cmd: 'plugin:menu|create_default', args: {},
      check: function (a, ctx) { expect(isRef(a, 'Menu'), JSON.stringify(a)); ctx.menuDefault = a; } },
    { cmd: 'plugin:menu|set_as_window_menu',
      args: function (ctx) { return { rid: ctx.menuBar.rid, kind: 'Menu' }; },
      check: expectNull },
    { cmd: 'plugin:menu|set_as_window_menu',
      args: function (ctx) { return { rid: ctx.menuDefault.rid, window: 'main' }; },
      check: function (a, ctx) { expect(isRef(a, 'Menu') && a.rid === ctx.menuBar.rid, JSON.stringify(a)); } },

    // Refusals: the argument texts, a rid that names nothing, a command for another kind.
    { cmd: 'plugin:menu|new', args: { kind: 'Tray' },
      error: 'invalid args `kind` for command `new`: unknown variant `Tray`, expected one of ' +
        '`Menu`, `Submenu`, `MenuItem`, `Check`, `Icon`, `Predefined`' },
    { cmd: 'plugin:menu|text', args: { kind: 'Icon' }, error: 'command text missing required key rid' },
    { cmd: 'plugin:menu|set_checked', args: { rid: 0, checked: 'yes' },
      error: 'invalid args `checked` for command `set_checked`: invalid type: string "yes", expected a boolean' },
    { cmd: 'plugin:menu|is_enabled', args: { rid: 0 }, error: 'The resource id 0 is invalid.' },
    { cmd: 'plugin:menu|is_checked', args: onItem('menuIcon', 'Icon'),
      error: 'is_checked does not apply to kind Icon' },
    { cmd: 'plugin:menu|set_accelerator', args: onItem('menuIcon', 'Icon', { accelerator: 'Ctrl+' }),
      error: 'invalid accelerator `Ctrl+`: no key' },
    { cmd: 'plugin:menu|insert',
      args: onFile(function () { return { position: 99, items: [{ text: 'Late' }] }; }),
      error: 'position 99 is out of range for a menu of 3 items' },

    // Last: a context menu in the page, 10 pixels from its top-left corner.
    { cmd: 'plugin:menu|popup',
      args: onFile(function () { return { position: { x: 10, y: 10 } }; }),
      check: expectNull },
  ]);
})();
