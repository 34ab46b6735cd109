// plugin:event|… — a subscription hears an emission; unlisten answers null.
(function () {
  var c = window.catalogue;
  var ANY = { kind: 'Any' };
  window.catalogueRows = (window.catalogueRows || []).concat([
    { cmd: 'plugin:event|listen',
      args: function (ctx) {
        ctx.heard = c.callback();
        return { event: 'catalogue-ping', target: ANY, handler: ctx.heard.id };
      },
      check: function (id, ctx) { c.expect(typeof id === 'number', 'event id ' + c.show(id)); ctx.eventId = id; } },
    { cmd: 'plugin:event|emit', args: { event: 'catalogue-ping', payload: { n: 1 } },
      check: async function (answer, ctx) {
        c.equal(answer, null);
        await c.waitFor(function () { return ctx.heard.calls.length === 1; }, 'the emitted event');
        c.equal(ctx.heard.calls[0].payload, { n: 1 }, 'payload');
      } },
    { cmd: 'plugin:event|emit_to', args: { target: { kind: 'Window', label: 'main' }, event: 'catalogue-ping', payload: 2 },
      check: async function (answer, ctx) {
        await c.waitFor(function () { return ctx.heard.calls.length === 2; }, 'the event emitted to main');
        c.equal(ctx.heard.calls[1].payload, 2, 'payload');
      } },
    { cmd: 'plugin:event|unlisten', args: function (ctx) { return { event: 'catalogue-ping', eventId: ctx.eventId }; },
      check: function (answer) { c.equal(answer, null); } },
    // Bad argument.
    { cmd: 'plugin:event|listen', args: { event: 'x', handler: 1 },
      error: 'command listen missing required key target' }
  ]);
})();
