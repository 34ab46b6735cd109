// The page's print goes to the host.
window.print = function () {
  return window.__HOST_INTERNALS__.invoke('plugin:webview|print');
};
