// plugin:image|… — images made from RGBA bytes live in the calling web view's handle table.
(function () {
  var c = window.catalogue;
  var PIXELS = [255, 0, 0, 255, 0, 128, 255, 64];  // 2 × 1
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:image|new', args: { rgba: PIXELS, width: 2, height: 1 },
      check: function (rid, ctx) { c.expect(Number.isInteger(rid) && rid >= 0, 'rid ' + c.show(rid)); ctx.imageRid = rid; } },
    // A typed array travels as the same bytes.
    { cmd: 'plugin:image|new', args: { rgba: new Uint8Array([1, 2, 3, 4]), width: 1, height: 1 },
      check: function (rid, ctx) { c.expect(rid !== ctx.imageRid, 'a second rid'); ctx.otherImageRid = rid; } },
    { cmd: 'plugin:image|size', args: function (ctx) { return { rid: ctx.imageRid }; },
      check: function (size) { c.equal(size, { width: 2, height: 1 }); } },
    { cmd: 'plugin:image|rgba', args: function (ctx) { return { rid: ctx.imageRid }; },
      check: function (bytes) {
        c.expect(bytes instanceof ArrayBuffer, 'an ArrayBuffer: ' + c.show(bytes));
        c.equal(Array.from(new Uint8Array(bytes)), PIXELS);
      } },
    { cmd: 'plugin:image|new', args: { rgba: [1, 2, 3], width: 1, height: 1 },
      error: 'a 1x1 image needs 4 RGBA bytes (4 per pixel), got 3' },
    { cmd: 'plugin:image|size', args: { rid: 4294967295 },
      error: 'The resource id 4294967295 is invalid.' },
    { cmd: 'plugin:image|from_bytes', args: { bytes: [137, 80, 78, 71] },
      error: 'decoding image files is not supported; make the image from RGBA bytes with `new`' },
    { cmd: 'plugin:image|from_path', args: { path: '/tmp/icon.png' },
      error: 'decoding image files is not supported; make the image from RGBA bytes with `new`' },
    // Bad argument.
    { cmd: 'plugin:image|new', args: { rgba: [0, 0, 0, 0], width: 1 },
      error: 'command new missing required key height' }
  ]);
})();
