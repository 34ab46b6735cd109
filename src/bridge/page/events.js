// The page's half of event delivery: the host evaluates a script that calls this function with
// the event data and the ids of the subscriptions it reaches.
Object.defineProperty(window, '__internal_unstable_listeners_function_id__', {
  value: function (eventData, ids) {
    var record = window.__internal_unstable_listeners_object_id__;
    var listeners = (record && record[eventData.event]) || [];
    for (var i = 0; i < ids.length; i++) {
      var listener = listeners[ids[i]];
      if (listener) {
        eventData.id = ids[i];
        window.__HOST_INTERNALS__.runCallback(listener.handlerId, eventData);
      }
    }
  }
});
