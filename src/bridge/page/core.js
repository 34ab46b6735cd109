// Callbacks, `invoke` and `convertFileSrc`.
(function () {
  var internals = window.__HOST_INTERNALS__;
  var callbacks = new Map();
  var random = window.crypto.getRandomValues.bind(window.crypto);
  // One buffer for every id: handing a fresh typed array to the engine's crypto costs more than
  // the call itself.
  var idBuffer = new Uint32Array(1);
  var waiting = [];
  var waitRunning = false;

  function transformCallback(callback, once) {
    var id = random(idBuffer)[0];
    callbacks.set(id, function (data) {
      if (once) unregisterCallback(id);
      return callback && callback(data);
    });
    return id;
  }

  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function runCallback(id, data) {
    var callback = callbacks.get(id);
    if (callback) {
      callback(data);
    } else {
      console.warn("[HOST] Couldn't find callback id " + id + '. This might happen when the app is ' +
           'reloaded while the host is running an asynchronous operation.');
    }
  }

  // Calls made before the entry point exists wait for it and then go out in order.
  function whenIpcReady(action) {
    if (internals.ipc) {
      action();
      return;
    }
    waiting.push(action);
    if (waitRunning) return;
    waitRunning = true;
    var timer = setInterval(function () {
      if (!internals.ipc) return;
      clearInterval(timer);
      waitRunning = false;
      waiting.splice(0).forEach(function (queued) { queued(); });
    }, 50);
  }

  function invoke(cmd, payload, options) {
    if (payload === undefined) payload = {};
    return new Promise(function (resolve, reject) {
      var callback = transformCallback(function (result) {
        resolve(result);
        unregisterCallback(error);
      }, true);
      var error = transformCallback(function (failure) {
        reject(failure);
        unregisterCallback(callback);
      }, true);
      var message = { cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      whenIpcReady(function () { internals.ipc(message); });
    });
  }

  function convertFileSrc(filePath, protocol) {
    if (protocol === undefined) protocol = 'asset';
    return protocol + '://localhost/' + encodeURIComponent(filePath);
  }

  var members = {
    transformCallback: transformCallback,
    unregisterCallback: unregisterCallback,
    runCallback: runCallback,
    callbacks: callbacks,
    invoke: invoke,
    convertFileSrc: convertFileSrc
  };
  Object.keys(members).forEach(function (name) {
    Object.defineProperty(internals, name, { value: members[name] });
  });
})();
