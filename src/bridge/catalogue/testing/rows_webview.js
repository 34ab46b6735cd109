// plugin:webview|… — the web view fills its window's content area.
(function () {
  var c = window.catalogue;
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:webview|get_all_webviews',
      check: function (views) { c.equal(views, [{ label: 'main', windowLabel: 'main' }]); } },
    { cmd: 'plugin:webview|webview_position', check: function (p) { c.equal(p, { x: 0, y: 0 }); } },
    { cmd: 'plugin:webview|webview_size', check: async function (size) {
      var inner = await c.invoke('plugin:window|inner_size');
      c.equal(size, inner, 'the web view against the inner size');
      var dpr = window.devicePixelRatio;
      c.expect(Math.abs(size.width - Math.round(window.innerWidth * dpr)) <= 1 &&
               Math.abs(size.height - Math.round(window.innerHeight * dpr)) <= 1,
               'the page sees ' + window.innerWidth + 'x' + window.innerHeight + ' at ' + dpr);
    } },
    { cmd: 'plugin:webview|internal_toggle_devtools', error: 'Command internal_toggle_devtools not found' }
    // No granted webview command takes an argument, so there is no bad-argument row here.
  ]);
})();
