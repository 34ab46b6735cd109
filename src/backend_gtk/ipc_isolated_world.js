// Isolated world, every frame: forwards each message with the frame's own URL. This world's
// `location` and `window.webkit` are not reachable from page scripts. The two travel as one text,
// "URL\ntext": a serialized URL never holds a line feed, and one string costs the engine about
// half of what a two-member array does to post and to read back on the host.
(function () {
  var handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('__morvella_ipc__', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    handler.postMessage(location.href + '\n' + text);
  }, true);
})();
