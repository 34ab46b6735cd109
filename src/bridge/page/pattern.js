// The bridge pattern, deep-frozen so that page code cannot change how calls travel.
(function () {
  function deepFreeze(object) {
    Object.getOwnPropertyNames(object).forEach(function (name) {
      var value = object[name];
      if (value !== null && typeof value === 'object') deepFreeze(value);
    });
    return Object.freeze(object);
  }
  Object.defineProperty(window.__HOST_INTERNALS__, '__HOST_PATTERN__', { value: deepFreeze({{pattern}}) });
})();
