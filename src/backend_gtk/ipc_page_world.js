// Page world, every frame, before the first user script: defines `window.ipc`. The message
// handler takes text only, so a string body is passed on and any other body is dropped without
// a trace. The event carries only the text; the page may dispatch the same event itself, which
// is no more than calling postMessage. Built-ins are captured first so that later page code
// cannot redirect them.
(function () {
  var dispatch = EventTarget.prototype.dispatchEvent;
  var MessageEventType = CustomEvent;
  var target = window;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        if (typeof message !== 'string') return;
        dispatch.call(target, new MessageEventType('__morvella_ipc__', {detail: message}));
      }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
