// Marks the page as hosted and creates the bridge's namespace when the page has none yet.
Object.defineProperty(window, 'isHost', { value: true });
if (!('__HOST_INTERNALS__' in window)) {
  Object.defineProperty(window, '__HOST_INTERNALS__', { value: { plugins: {} } });
}
