// The transport: a POST on the `ipc` scheme, or the "ipc" message handler once that has failed.
// Rendered once per launch; the built-ins it needs are taken before any page script runs.
(function () {
  var internals = window.__HOST_INTERNALS__;
  var invokeKey = {{invoke_key}};
  var osName = {{os_name}};
  // Queued channel data is fetched with this command; it travels like any other call.
  var channelFetchCommand = {{channel_fetch_command}};
  var ipcBase = osName === 'windows' || osName === 'android' ? 'http://ipc.localhost/' : 'ipc://localhost/';
  var pageFetch = window.fetch.bind(window);
  var HeadersType = window.Headers;
  var stringify = JSON.stringify;
  var toBytes = Array.from;
  var isView = ArrayBuffer.isView;
  var isArray = Array.isArray;
  var fromEntries = Object.fromEntries;
  var messageHandler = window.ipc;
  var customProtocolFailed = false;

  function replacer(_key, value) {
    if (value instanceof Map) return fromEntries(value.entries());
    if (value instanceof Uint8Array) return toBytes(value);
    if (value instanceof ArrayBuffer) return toBytes(new Uint8Array(value));
    if (value !== null && typeof value === 'object' && '__HOST_TO_IPC_KEY__' in value) {
      return value.__HOST_TO_IPC_KEY__();
    }
    return value;
  }

  // Raw bytes travel as they are; everything else as JSON text.
  function isRaw(value) {
    return value instanceof ArrayBuffer || isView(value) || isArray(value);
  }

  // The response's body, decoded by the part of its content type before the first comma.
  function decode(response, type) {
    var comma = type.indexOf(',');
    if (comma >= 0) type = type.slice(0, comma);
    return type === 'application/json' ? response.json()
      : type === 'text/plain' ? response.text()
      : response.arrayBuffer();
  }

  // The caller's headers, then ours, which replace same-named ones. The names are listed rather
  // than enumerated, so nothing a page adds to Object.prototype can become a header.
  var ourHeaderNames = ['Content-Type', 'Host-Callback', 'Host-Error', 'Host-Invoke-Key'];
  function withGiven(given, ours) {
    var all = new HeadersType(given);
    for (var i = 0; i < ourHeaderNames.length; i++) {
      all.set(ourHeaderNames[i], ours[ourHeaderNames[i]]);
    }
    return all;
  }

  // Runs once per call: no objects, closures or promises beyond those the call needs.
  function sendByScheme(message) {
    var sent;
    try {
      var payload = message.payload;
      var raw = isRaw(payload);
      var headers = {
        'Content-Type': raw ? 'application/octet-stream' : 'application/json',
        'Host-Callback': String(message.callback),
        'Host-Error': String(message.error),
        'Host-Invoke-Key': invokeKey
      };
      // Without headers of the caller's the plain record is enough (and cheaper than Headers).
      var given = message.options && message.options.headers;
      if (given) headers = withGiven(given, headers);
      sent = pageFetch(ipcBase + encodeURIComponent(message.cmd), {
        method: 'POST',
        body: raw ? payload : stringify(payload, replacer),
        headers: headers
      });
    } catch (error) {
      sent = Promise.reject(error);
    }
    // Each promise step costs the engine a turn of its job queue, so the handlers nest instead of
    // returning promises to one another: a handler that returns a promise adds two more steps.
    sent.then(function (response) {
      var id;
      var body;
      try {
        var answer = response.headers;
        id = answer.get('Host-Response') === 'ok' ? message.callback : message.error;
        body = decode(response, answer.get('Content-Type') || '');
      } catch (error) {
        fallBack(error);
        return;
      }
      body.then(function (data) { internals.runCallback(id, data); }, fallBack);
    }, fallBack);

    // A failure of the fetch or of the decoding (or of reading the response) falls back to the
    // message handler; one thrown by the page's own callback does not.
    function fallBack(error) {
      console.warn('IPC custom protocol failed, Host will now use the postMessage interface instead', error);
      customProtocolFailed = true;
      sendByHandler(message);
    }
  }

  function sendByHandler(message) {
    var options = Object.assign({}, message.options, { customProtocolIpcBlocked: customProtocolFailed });
    var envelope = {
      cmd: message.cmd,
      callback: message.callback,
      error: message.error,
      options: options,
      payload: message.payload,
      __HOST_INVOKE_KEY__: invokeKey
    };
    // An object is never raw bytes: the envelope always travels as JSON text.
    messageHandler.postMessage(stringify(envelope, replacer));
  }

  Object.defineProperty(internals, 'postMessage', {
    value: function (message) {
      if (customProtocolFailed) sendByHandler(message);
      else sendByScheme(message);
    }
  });
})();
