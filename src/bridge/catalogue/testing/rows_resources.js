// plugin:resources|close — closing an image's rid; the rid is gone afterwards.
(function () {
  var c = window.catalogue;
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:image|new', args: { rgba: [9, 9, 9, 9], width: 1, height: 1 },
      check: function (rid, ctx) { ctx.closedRid = rid; } },
    { cmd: 'plugin:resources|close', args: function (ctx) { return { rid: ctx.closedRid }; },
      check: function (answer) { c.equal(answer, null); } },
    { cmd: 'plugin:image|size', args: function (ctx) { return { rid: ctx.closedRid }; },
      error: function (ctx) { return 'The resource id ' + ctx.closedRid + ' is invalid.'; } },
    { cmd: 'plugin:resources|close', args: function (ctx) { return { rid: ctx.closedRid }; },
      error: function (ctx) { return 'The resource id ' + ctx.closedRid + ' is invalid.'; } },
    // Bad argument.
    { cmd: 'plugin:resources|close', args: { rid: 'x' },
      error: 'invalid args `rid` for command `close`: invalid type: string "x", expected u32' }
  ]);
})();
