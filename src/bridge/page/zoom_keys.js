// Zoom hot keys: Command (Control elsewhere) with "-", "=" / "+" and "0", and Control with the
// wheel.
(function () {
  var isMac = {{os_name}} === 'macos';
  var level = 1;
  function zoomTo(next) {
    level = Math.min(10, Math.max(0.2, next));
    window.__HOST_INTERNALS__.invoke('plugin:webview|set_webview_zoom', { value: level });
  }
  window.addEventListener('keydown', function (event) {
    if (!(isMac ? event.metaKey : event.ctrlKey)) return;
    if (event.key === '-') zoomTo(level - 0.2);
    else if (event.key === '=' || event.key === '+') zoomTo(level + 0.2);
    else if (event.key === '0') zoomTo(1);
  });
  window.addEventListener('mousewheel', function (event) {
    if (!event.ctrlKey) return;
    event.preventDefault();
    zoomTo(event.deltaY < 0 ? level + 0.2 : level - 0.2);
  }, { passive: false });
})();
