// The event component's page script: lets the page's own library drop the callback of a
// subscription it ends. The entry stays in the page record; deliveries for it find no callback.
function unregisterListener(event, eventId) {
  var record = window.__internal_unstable_listeners_object_id__;
  var listeners = record && record[event];
  if (!listeners) return;
  var listener = listeners[eventId];
  if (listener) window.__HOST_INTERNALS__.unregisterCallback(listener.handlerId);
}

Object.defineProperty(window, '__HOST_EVENT_PLUGIN_INTERNALS__', {
  value: Object.freeze({ unregisterListener: unregisterListener })
});
