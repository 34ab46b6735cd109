// Isolated world, every frame: forwards each message with the frame's own URL. This world's
// `location` and `window.webkit` are not reachable from page scripts.
(function () {
  var handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('__morvella_ipc__', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    handler.postMessage([location.href, text]);
  }, true);
})();
