// plugin:app|… — the product's identity and this build's package kind.
(function () {
  var c = window.catalogue;
  function is(want) { return function (answer) { c.equal(answer, want); }; }
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:app|name', check: is('Morvella') },
    { cmd: 'plugin:app|version', check: is('1.0.0') },
    { cmd: 'plugin:app|identifier', check: is('com.morvella.desktop') },
    // The packaging marker is shipped unpatched.
    { cmd: 'plugin:app|bundle_type', check: is('app') },
    { cmd: 'plugin:app|host_version', check: function (v) {
      c.expect(/^\d+\.\d+\.\d+/.test(v), 'not a version: ' + c.show(v));
    } },
    { cmd: 'plugin:app|supports_multiple_windows', check: is(true) },
    { cmd: 'plugin:app|register_listener', args: { event: 'x', handler: 1 },
      error: 'Command register_listener not found' },
    { cmd: 'plugin:app|remove_listener', args: { event: 'x', id: 1 },
      error: 'Command remove_listener not found' }
    // No app command takes an argument, so there is no bad-argument row here.
  ]);
})();
