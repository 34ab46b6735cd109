// Drag regions: a left press on an element marked with `data-host-drag-region` moves the window;
// a double click toggles maximize.
var isMac = {{os_name}} === 'macos';
var clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
var clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];
var attribute = 'data-host-drag-region';
var pressedAt = null;

function isClickable(element) {
  if (clickableTags.indexOf(element.tagName) >= 0) return true;
  var editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  var tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  return clickableRoles.indexOf(element.getAttribute('role')) >= 0;
}

function isDragRegion(event) {
  var path = event.composedPath();
  for (var i = 0; i < path.length; i++) {
    var element = path[i];
    if (!(element instanceof HTMLElement)) continue;
    var value = element.getAttribute(attribute);
    if (value === null) {
      if (isClickable(element)) return false;
      continue;
    }
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return element === event.target;
  }
  return false;
}

window.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!isDragRegion(event)) return;
  if (isMac && event.detail === 2) {
    pressedAt = { x: event.clientX, y: event.clientY };
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  window.__HOST_INTERNALS__.invoke(
    event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
});

if (isMac) {
  window.addEventListener('mouseup', function (event) {
    if (event.button !== 0 || event.detail !== 2 || pressedAt === null) return;
    var samePlace = event.clientX === pressedAt.x && event.clientY === pressedAt.y;
    pressedAt = null;
    if (samePlace && isDragRegion(event)) {
      window.__HOST_INTERNALS__.invoke('plugin:window|internal_toggle_maximize');
    }
  });
}
