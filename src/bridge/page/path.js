// Path separators of the host's platform.
Object.defineProperty(window.__HOST_INTERNALS__.plugins, 'path', { value: { sep: '/', delimiter: ':' } });
