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

  // Draws a fresh id and files `run` under it.
  function register(run) {
    var id = random(idBuffer)[0];
    callbacks.set(id, run);
    return id;
  }

  function transformCallback(callback, once) {
    var id = register(function (data) {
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
      // Two once-only callbacks, registered as transformCallback(…, true) would register them
      // but without its generic wrapper, which costs every call two more closures and calls:
      // each unregisters itself, settles the promise, then unregisters the other.
      var callback = register(function (result) {
        callbacks.delete(callback);
        resolve(result);
        callbacks.delete(error);
      });
      var error = register(function (failure) {
        callbacks.delete(error);
        reject(failure);
        callbacks.delete(callback);
      });
      var message = { cmd: cmd, callback: callback, error: error, payload: payload, options: options };
      // Once the entry point exists (every call after the page's first moments) nothing waits.
      var ipc = internals.ipc;
      if (ipc) ipc(message);
      else whenIpcReady(function () { internals.ipc(message); });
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
