// The `ipc` entry point: with the "brownfield" pattern a call goes straight to the transport.
(function () {
  var internals = window.__HOST_INTERNALS__;
  if (internals.__HOST_PATTERN__.pattern === 'brownfield') {
    Object.defineProperty(internals, 'ipc', {
      value: Object.freeze(function (message) { internals.postMessage(message); })
    });
  }
})();
