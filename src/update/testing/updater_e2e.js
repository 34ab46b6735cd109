// Drives the updater commands from a local page, one step at a time, as the test asks: GET
// {report}/next answers {id, command, args, channel}; the page runs it with the page globals
// only and POSTs {id, ok, value, messages, times} to {report}/result, where messages are every
// channel message in arrival order, the end notice included, and times the milliseconds from the
// call to the first message ("started"), to Finished, to the answer and to the end notice. A
// command with a "|" is called as it is named (e.g. "plugin:resources|close"). The page also
// shows what it did, and a progress bar unless the step is "quiet".
(function () {
  var params = new URLSearchParams(location.search);
  var reportBase = params.get('report');
  var H = window.__HOST_INTERNALS__;
  var done = new Set();

  function sleep(ms) { return new Promise(function (r) { setTimeout(r, ms); }); }
  function show(text) {
    var item = document.createElement('li');
    // Short lines: a line wider than the window brings a scroll bar, which the engine here
    // keeps repainting.
    item.textContent = text.length > 120 ? text.slice(0, 117) + '...' : text;
    document.getElementById('log').appendChild(item);
  }

  // Made on first use: an engine may keep repainting a progress bar even while it stands still.
  function progressBar() {
    var bar = document.getElementById('bar');
    if (bar) return bar;
    bar = document.createElement('progress');
    bar.id = 'bar';
    bar.style.width = '480px';
    document.body.insertBefore(bar, document.getElementById('log'));
    return bar;
  }

  async function run(step) {
    var args = step.args || {};
    var messages = [];
    var received = 0;
    var total = null;
    var ended;
    var end = new Promise(function (resolve) { ended = resolve; });
    var t0 = performance.now();
    var times = {};
    function mark(name) { times[name] = performance.now() - t0; }
    if (step.channel) {
      var id = H.transformCallback(function (data) {
        messages.push(data);
        if (data.end) {
          mark('end');
          return ended();
        }
        var event = data.message;
        if (event.event === 'Started') {
          mark('started');
          total = event.data.contentLength;
        }
        if (event.event === 'Finished') mark('finished');
        if (event.event === 'Progress') received += event.data.chunkLength;
        if (step.quiet) return;
        var bar = progressBar();
        bar.max = total || received || 1;
        bar.value = received;
      }, false);
      args.onEvent = '__CHANNEL__:' + id;
    } else {
      ended();
    }
    var outcome = { id: step.id };
    try {
      var name = step.command.indexOf('|') >= 0 ? step.command : 'plugin:updater|' + step.command;
      outcome.value = await H.invoke(name, args);
      outcome.ok = true;
    } catch (e) {
      outcome.value = String(e);
      outcome.ok = false;
    }
    mark('answer');
    // The end notice follows the answer; a page gives it a moment.
    await Promise.race([end, sleep(15000)]);
    outcome.messages = messages;
    outcome.times = times;
    show(step.command + ' → ' + (outcome.ok ? 'ok ' : 'failed: ') + JSON.stringify(outcome.value) +
         (step.channel ? ' (' + received + ' bytes in ' + (messages.length - 1) + ' messages)' : ''));
    await fetch(reportBase + '/result', { method: 'POST', mode: 'no-cors',
                                          body: JSON.stringify(outcome) });
  }

  (async function poll() {
    for (;;) {
      try {
        var answer = await fetch(reportBase + '/next');
        var text = await answer.text();
        if (text) {
          var step = JSON.parse(text);
          if (!done.has(step.id)) {
            done.add(step.id);
            await run(step);
          }
        }
      } catch (e) {
        show('poll failed: ' + e);
      }
      await sleep(100);
    }
  })();
})();
