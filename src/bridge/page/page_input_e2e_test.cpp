// The drag-region and zoom-key page scripts in the real web view: which presses and keys reach
// which command. The scripts run as the program places them; `__HOST_INTERNALS__.invoke` is a
// recorder, so each case reports the calls it caused and whether the default action was stopped.

#include <map>
#include <nlohmann/json.hpp>

#include "backend_gtk/test_support.hpp"
#include "bridge/page/page_scripts.hpp"

namespace morvella::bridge::page {
namespace {

using backend_gtk::testing::app;
using backend_gtk::testing::in_background;
using backend_gtk::testing::run_loop;
using backend_gtk::testing::window_id;

// Stands in for the real `invoke`. A zoom call is recorded as "webview|set_webview_zoom 0.8": the
// plugin prefix is dropped, and `toFixed(1)` hides the rounding residue of repeated 0.2 steps. It
// returns a resolved promise so that a caller may chain on the result.
constexpr const char* kRecorder = R"JS(
window.__calls = [];
window.__HOST_INTERNALS__ = { invoke: function (cmd, payload) {
  window.__calls.push(cmd.replace('plugin:', '') +
                      (payload ? ' ' + payload.value.toFixed(1) : ''));
  return Promise.resolve();
} };)JS";

// Each case is [name, make event, target id]; the page posts {case, calls, prevented} for each,
// then {real: {id: [x, y]}} with the centres of the elements real input should press.
constexpr const char* kPage = R"HTML(<!doctype html><html><body style="margin:0">
<div id="plain" data-host-drag-region style="height:60px"><span id="plain-child">child</span></div>
<div id="deep" data-host-drag-region="deep" style="height:60px">
  <span id="deep-child">x</span><button id="deep-button">b</button></div>
<div id="truthy" data-host-drag-region="true">t</div>
<div id="outer" data-host-drag-region="deep">
  <div id="off" data-host-drag-region="false"><span id="off-child">x</span></div>
  <a id="link">l</a><div id="tabbed" tabindex="0">t</div><div id="untabbed" tabindex="-1">u</div>
  <div id="edit" contenteditable>e</div><div id="noedit" contenteditable="false">n</div>
  <div id="role" role="button">r</div><button id="button-drag" data-host-drag-region>d</button>
  <svg id="svg" width="10" height="10"><rect id="svg-rect" width="10" height="10"/></svg></div>
<div id="none">n</div>
<script>
function press(type, button, detail, x) {
  return function () {
    return new MouseEvent(type, {bubbles: true, cancelable: true, composed: true,
                                 button: button, detail: detail, clientX: x || 5, clientY: 5});
  };
}
function key(k, mods) {
  return function () {
    return new KeyboardEvent('keydown', Object.assign({key: k, bubbles: true, cancelable: true},
                                                      mods || {}));
  };
}
function wheel(deltaY, ctrl) {
  return function () {
    return new WheelEvent('mousewheel', {deltaY: deltaY, ctrlKey: ctrl, bubbles: true,
                                         cancelable: true});
  };
}
var cases = [];
['plain', 'plain-child', 'deep-child', 'deep-button', 'off-child', 'truthy', 'link', 'tabbed',
 'untabbed', 'edit', 'noedit', 'role', 'button-drag', 'svg-rect', 'none'].forEach(function (id) {
  cases.push(['down ' + id, press('mousedown', 0, 1), id]);
});
cases.push(['right button', press('mousedown', 2, 1), 'plain']);
cases.push(['triple click', press('mousedown', 0, 3), 'plain']);
cases.push(['double click', press('mousedown', 0, 2), 'plain']);
cases.push(['double up same place', press('mouseup', 0, 2), 'plain']);
cases.push(['double click 2', press('mousedown', 0, 2), 'plain']);
cases.push(['double up outside region', press('mouseup', 0, 2), 'none']);
cases.push(['double click 3', press('mousedown', 0, 2), 'plain']);
cases.push(['double up elsewhere', press('mouseup', 0, 2, 40), 'plain']);
var mod = {ctrlKey: true};
var other = {metaKey: true};
if (__osName === 'macos') { mod = {metaKey: true}; other = {ctrlKey: true}; }
cases.push(['zoom out', key('-', mod), 'none']);
cases.push(['zoom in =', key('=', mod), 'none']);
cases.push(['zoom in +', key('+', mod), 'none']);
cases.push(['zoom reset', key('0', mod), 'none']);
cases.push(['other key', key('a', mod), 'none']);
cases.push(['no modifier', key('-'), 'none']);
cases.push(['other modifier', key('-', other), 'none']);
cases.push(['wheel up', wheel(-3, true), 'none']);
cases.push(['wheel down', wheel(3, true), 'none']);
cases.push(['wheel without control', wheel(-3, false), 'none']);
for (var i = 0; i < 6; i++) cases.push(['zoom out ' + i, key('-', mod), 'none']);
for (var i = 0; i < 50; i++) cases.push(['zoom in ' + i, key('+', mod), 'none']);
cases.push(['zoom reset end', key('0', mod), 'none']);  // real keys start from 1

function post(value) { window.ipc.postMessage(JSON.stringify(value)); }
function centre(id) {
  var r = document.getElementById(id).getBoundingClientRect();
  return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
}
// Real presses and keys are reported as they arrive (capturing, ahead of the scripts).
['mousedown', 'keydown'].forEach(function (type) {
  window.addEventListener(type, function (event) {
    if (!event.isTrusted || (event.key && event.key.length > 1)) return;  // not modifiers
    setTimeout(function () {
      post({real: event.type + ' ' + (event.key || event.target.id), calls: window.__calls.splice(0),
            prevented: event.defaultPrevented});
    }, 0);
  }, true);
});
addEventListener('load', function () {
  cases.forEach(function (c) {
    var event = c[1]();
    document.getElementById(c[2]).dispatchEvent(event);
    post({case: c[0], calls: window.__calls.splice(0), prevented: event.defaultPrevented});
  });
  post({ready: {plain: centre('plain'), 'deep-button': centre('deep-button')}});
});
</script></body></html>)HTML";

// What one event caused. The page empties its call list with `splice(0)` when it reports an event,
// so calls do not carry over into the next report.
struct Outcome {
  std::string calls;  // joined with "; "
  bool prevented = false;
};

// `cases` holds the events the page dispatches itself, by case name; `real` holds trusted input,
// keyed by event type and then the key or the target id, such as "mousedown plain" or "keydown -".
struct PageRun {
  std::map<std::string, Outcome> cases;
  std::map<std::string, Outcome> real;
  std::vector<std::string> last_zoom_levels;
};

// Expects both `calls` and `prevented`, which case and real messages carry but the ready message
// does not. Indexing a const nlohmann value with a missing key is undefined, so do not pass it
// other messages.
Outcome outcome_of(const nlohmann::json& message) {
  Outcome outcome;
  for (const auto& call : message["calls"]) {
    if (!outcome.calls.empty()) outcome.calls += "; ";
    outcome.calls += call.get<std::string>();
  }
  outcome.prevented = message["prevented"].get<bool>();
  return outcome;
}

// Opens the page with the scripts rendered for `os_name`. With `real_input`, the pointer then
// presses a drag region and a button inside one, and Control+minus is typed.
PageRun run_page(const std::string& os_name, bool real_input) {
  PageRun run;
  // Declared outside the setup lambda so that the window and view stay alive while the loop runs.
  // The callbacks refer to `run` and `finish_if_done` in this scope.
  std::unique_ptr<native::Window> window;
  std::unique_ptr<native::WebView> view;
  // The three are the press on the plain region, the press on the button and the minus key.
  // Pressing Control itself is not reported, because the page skips key names longer than one
  // character.
  size_t real_expected = real_input ? 3 : 0;
  // Counts distinct names, since `run.real` is a map: a repeated event overwrites its entry and
  // cannot end the run early. With nothing real expected the condition holds at once, so it must
  // not be called before the page is ready.
  auto finish_if_done = [&] {
    if (run.real.size() >= real_expected) app().exit(0);
  };
  run_loop(
      [&] {
        native::WindowOptions window_options;
        // The title also serves to find the window for the real input, so it differs between the
        // two operating system names.
        window_options.title = "page input test " + os_name;
        window_options.inner_size = {640, 480};
        window = std::move(*app().create_window(window_options));
        native::WebViewOptions options;
        options.url = "app://main/index.html";
        // Goes in first, so that `invoke` and `__osName` exist before the other scripts and the
        // page's own code. The page reads `__osName` to decide whether Control or Command counts
        // as the zoom modifier.
        options.scripts.push_back(
            {std::string(kRecorder) + "\nwindow.__osName = '" + os_name + "';"});
        // As the combined script wraps each component script.
        options.scripts.push_back(
            {"(function () { " + component_scripts("window", os_name).at(0) + " })();"});
        options.scripts.push_back({render_zoom_keys(os_name)});
        // Answers each request for the scheme with the same page, whatever its path.
        options.scheme_handlers["app"] = [](native::SchemeRequest,
                                            native::SchemeResponder respond) {
          std::string page = kPage;
          respond({200, {{"Content-Type", "text/html"}}, {page.begin(), page.end()}});
        };
        view = std::move(*app().create_web_view(*window, options));
        native::WebViewCallbacks callbacks;
        // The title is copied because `window_options` ends with the setup lambda, while this
        // callback runs later. The other captures are references to locals of `run_page`, which
        // outlive the loop. A new capture of something local to the setup lambda needs a copy too.
        callbacks.script_message = [&,
                                    title = window_options.title](const native::ScriptMessage& m) {
          auto message = nlohmann::json::parse(m.body);
          // The key present tells the three message shapes apart. The page posts one case message
          // for each dispatched event, then ready, and real messages only once the pointer and
          // keyboard are driven.
          if (message.contains("case")) {
            run.cases[message["case"].get<std::string>()] = outcome_of(message);
          } else if (message.contains("real")) {
            run.real[message["real"].get<std::string>()] = outcome_of(message);
            finish_if_done();
          } else if (message.contains("ready")) {
            // Ready is posted after the last case, so without real input the results are already
            // complete here.
            if (!real_input) return finish_if_done();
            // Gives the centre of an element as "x y" for xdotool. The numbers are viewport
            // coordinates used as offsets into the window, which holds only while the view starts
            // at the window's top left corner.
            auto at = [&](const char* id) {
              auto xy = message["ready"][id];
              return std::to_string(xy[0].get<int>()) + " " + std::to_string(xy[1].get<int>());
            };
            std::string id = window_id(title);
            // The window is activated first, with `--sync` waiting for it, because the typed key
            // goes to whichever window has focus. The pauses separate the steps, and the key comes
            // last. The command's output is ignored; the run ends when the page has reported all
            // three events.
            in_background("xdotool windowactivate --sync " + id + "; xdotool mousemove --window " +
                              id + " " + at("plain") + " click 1 sleep 0.3 mousemove --window " +
                              id + " " + at("deep-button") + " click 1 sleep 0.3 key ctrl+minus",
                          [](std::string) {});
          }
        };
        view->set_callbacks(std::move(callbacks));
      },
      60);
  // The view goes before the window it was created in, and both go before `run` is returned, since
  // the view's callbacks refer to it.
  view.reset();
  window.reset();
  return run;
}

// The drag-region decisions every platform shares, as [case, calls] for a single left press.
const std::vector<std::pair<std::string, std::string>> kSinglePresses = {
    {"down plain", "window|start_dragging"},
    {"down plain-child", ""},  // a plain region drags only from itself
    {"down deep-child", "window|start_dragging"},
    {"down deep-button", ""},  // a clickable element without the attribute ends the walk
    {"down off-child", ""},
    {"down truthy", "window|start_dragging"},
    {"down link", ""},
    {"down tabbed", ""},
    {"down untabbed", "window|start_dragging"},
    {"down edit", ""},
    {"down noedit", "window|start_dragging"},
    {"down role", ""},
    {"down button-drag", "window|start_dragging"},  // its own attribute wins
    {"down svg-rect", "window|start_dragging"},     // non-HTML elements are passed over
    {"down none", ""},
    {"right button", ""},
    {"triple click", ""},
};

// Also checks that the default action is stopped exactly when a command was sent. A failed ASSERT
// leaves only this helper; the calling test goes on with its remaining checks.
void expect_single_presses(const PageRun& run) {
  for (const auto& [name, calls] : kSinglePresses) {
    ASSERT_TRUE(run.cases.count(name)) << name;
    EXPECT_EQ(run.cases.at(name).calls, calls) << name;
    EXPECT_EQ(run.cases.at(name).prevented, !calls.empty()) << name;
  }
}

// The zoom level carries over from case to case, so the numbers depend on the order in the page.
// From 1.0 the first keys give 0.8, 1.0, 1.2 and 1.0; the ignored keys change nothing, and the
// wheel goes to 1.2 and back to 1.0. Six steps out then give 0.8, 0.6, 0.4, 0.2, 0.2, 0.2. Of the
// fifty steps in, the 49th reaches 10.0 and the 50th stays there. Inserting or moving a zoom case
// in the page shifts the later values.
void expect_zoom(const PageRun& run) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"zoom out", "webview|set_webview_zoom 0.8"},
      {"zoom in =", "webview|set_webview_zoom 1.0"},
      {"zoom in +", "webview|set_webview_zoom 1.2"},
      {"zoom reset", "webview|set_webview_zoom 1.0"},
      {"other key", ""},
      {"no modifier", ""},
      {"other modifier", ""},
      {"wheel up", "webview|set_webview_zoom 1.2"},
      {"wheel down", "webview|set_webview_zoom 1.0"},
      {"wheel without control", ""},
      // Clamped at both ends.
      {"zoom out 3", "webview|set_webview_zoom 0.2"},
      {"zoom out 5", "webview|set_webview_zoom 0.2"},
      {"zoom in 49", "webview|set_webview_zoom 10.0"},
  };
  for (const auto& [name, calls] : keys) {
    ASSERT_TRUE(run.cases.count(name)) << name;
    EXPECT_EQ(run.cases.at(name).calls, calls) << name;
  }
  // Only the wheel's default action is taken away; keys keep theirs.
  EXPECT_TRUE(run.cases.at("wheel up").prevented);
  EXPECT_FALSE(run.cases.at("wheel without control").prevented);
  EXPECT_FALSE(run.cases.at("zoom out").prevented);
}

// The only run with real input, which types Control+minus and so needs the scripts rendered for a
// system where Control is the zoom modifier.
TEST(PageInput, DragRegionsAndZoomKeysElsewhereThanMacos) {
  PageRun run = run_page("linux", true);
  expect_single_presses(run);
  // A double click toggles maximize at once; releases do nothing.
  EXPECT_EQ(run.cases.at("double click").calls, "window|internal_toggle_maximize");
  EXPECT_TRUE(run.cases.at("double click").prevented);
  EXPECT_EQ(run.cases.at("double up same place").calls, "");
  expect_zoom(run);

  // Real input through the toolkit.
  ASSERT_TRUE(run.real.count("mousedown plain"));
  EXPECT_EQ(run.real.at("mousedown plain").calls, "window|start_dragging");
  // The record has to exist even though no command is expected: its presence shows that the press
  // reached the page and was turned down, not that it never arrived.
  ASSERT_TRUE(run.real.count("mousedown deep-button"));
  EXPECT_EQ(run.real.at("mousedown deep-button").calls, "");
  ASSERT_TRUE(run.real.count("keydown -"));
  // 0.8 is one step down from 1.0, because the page's last dispatched case resets the level before
  // real input begins.
  EXPECT_EQ(run.real.at("keydown -").calls, "webview|set_webview_zoom 0.8");
}

// Behaviour follows the name the scripts are rendered with, so the macOS rules are tested in the
// same web view. Each release has its own double press at x = 5 before it. Only the release at the
// same spot maximizes; one over another element or at x = 40 does nothing.
TEST(PageInput, OnMacosADoubleClickMaximizesOnReleaseInPlace) {
  PageRun run = run_page("macos", false);
  expect_single_presses(run);
  EXPECT_EQ(run.cases.at("double click").calls, "");
  EXPECT_FALSE(run.cases.at("double click").prevented);
  EXPECT_EQ(run.cases.at("double up same place").calls, "window|internal_toggle_maximize");
  EXPECT_EQ(run.cases.at("double up elsewhere").calls, "");
  EXPECT_EQ(run.cases.at("double up outside region").calls, "");
  expect_zoom(run);  // with Command instead of Control
}

}  // namespace
}  // namespace morvella::bridge::page
