#pragma once
// The two halves of the page → host message path (see gtk_web_view.hpp).

namespace morvella::backend_gtk {

// The isolated script world that owns the "ipc" message handler.
inline constexpr const char* kIpcWorld = "morvella-ipc";
inline constexpr const char* kIpcHandler = "ipc";

// Page world, every frame, before the first user script: defines `window.ipc`. The event
// carries only the text; the page may dispatch the same event itself, which is no more than
// calling postMessage. Built-ins are captured first so that later page code cannot redirect
// them.
inline constexpr const char* kPageIpcScript = R"JS((function () {
  var dispatch = EventTarget.prototype.dispatchEvent;
  var MessageEventType = CustomEvent;
  var target = window;
  var toText = String;
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage: function (message) {
        dispatch.call(target, new MessageEventType('__morvella_ipc__', {detail: toText(message)}));
      }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();)JS";

// Isolated world, every frame: forwards each message with the frame's own URL. This world's
// `location` and `window.webkit` are not reachable from page scripts.
inline constexpr const char* kIsolatedIpcScript = R"JS((function () {
  var handler = window.webkit.messageHandlers.ipc;
  window.addEventListener('__morvella_ipc__', function (event) {
    var text = event.detail;
    if (typeof text !== 'string') return;
    handler.postMessage([location.href, text]);
  }, true);
})();)JS";

}  // namespace morvella::backend_gtk
