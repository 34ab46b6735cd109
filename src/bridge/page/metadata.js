// The labels of the window and web view that show this page.
Object.defineProperty(window.__HOST_INTERNALS__, 'metadata', {
  value: { currentWindow: { label: {{window_label}} }, currentWebview: { label: {{webview_label}} } }
});
