// Window and web-view creation, the handlers of every web view and the label registry.
#include <cstdlib>

#include "support/url/url.hpp"
#include "window/content_crash.hpp"
#include "window/labels.hpp"
#include "window/load_retry.hpp"
#include "window/shell.hpp"

namespace morvella::window {
namespace {

// Gives each script its own function scope, so that variables declared in one component's script
// do not clash with another's. `first();` becomes `(function () { first(); })();`.
std::string wrap_component_script(const std::string& script) {
  return "(function () { " + script + " })();";
}

native::SchemeHandler asset_not_found_handler() {
  // The application ships no front-end assets: every request on its scheme finds nothing.
  return [](native::SchemeRequest request, native::SchemeResponder respond) {
    std::string path = request.url;
    if (auto parsed = url::parse(request.url)) path = parsed->pathname();
    std::string text = "asset not found: " + path;
    respond(native::SchemeResponse{
        .status = 404,
        .headers = {{"Content-Type", "text/plain"}},
        .body = std::vector<uint8_t>(text.begin(), text.end()),
    });
  };
}

// Only the exact text `true` counts; an unset variable, `1` or `TRUE` leaves automation off. The
// environment is read again for every window.
bool automation_requested() {
  const char* value = std::getenv("HOST_WEBVIEW_AUTOMATION");
  return value != nullptr && std::string_view(value) == "true";
}

}  // namespace

Result<std::string> resolve_window_url(std::string_view input) {
  if (auto external = url::parse(input)) {
    if (external->scheme == "data") return fail("data URLs are not allowed as window URLs");
    return external->href();
  }
  // A path on the application's own scheme.
  std::string_view path = input;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto own = url::parse(std::string("host://localhost/") + std::string(path));
  if (!own) return std::move(own).error();
  return own->href();
}

// The provider keeps a reference to the store, so the store must outlive it. The components are
// read on each call, which means that one added later contributes to windows created after that.
// Empty scripts are dropped, and the rest run in the main frame only.
PageScriptProvider component_page_scripts(const command::ComponentStore& store) {
  return [&store](const WindowPlan&) {
    std::vector<native::UserScript> scripts;
    for (const auto& component : store.snapshot()) {
      for (const auto& script : component->page_scripts()) {
        if (!script.empty()) scripts.push_back({wrap_component_script(script), true});
      }
    }
    return scripts;
  };
}

PageScriptProvider definition_page_scripts() {
  return [](const WindowPlan& plan) { return plan.own_scripts; };
}

// Concatenates the providers' results in the order of page_scripts_, without sorting or removing
// duplicates; a script that relies on another needs its provider placed later.
std::vector<native::UserScript> Shell::scripts_for(const WindowPlan& plan) const {
  std::vector<native::UserScript> scripts;
  for (const auto& provider : page_scripts_) {
    for (auto& script : provider(plan)) scripts.push_back(std::move(script));
  }
  return scripts;
}

std::map<std::string, native::SchemeHandler> Shell::scheme_handlers(
    const std::string& label) const {
  std::map<std::string, native::SchemeHandler> handlers;
  // Both schemes get the fallback first, so each is answered even without a registered handler.
  // The loop below overwrites an entry when a factory exists for its scheme; an empty factory
  // leaves the fallback in place.
  for (const char* scheme : {"host", "ipc"}) handlers[scheme] = asset_not_found_handler();
  for (const auto& [scheme, make] : scheme_handlers_) {
    if (make) handlers[scheme] = make(label);
  }
  return handlers;
}

// The callbacks hold `this` and their own copy of the label, so the shell has to outlive the web
// view that they are set on.
native::WebViewCallbacks Shell::web_view_callbacks(const std::string& label) {
  native::WebViewCallbacks callbacks;
  callbacks.navigation = [this, label](const std::string& url) {
    for (const auto& component : components_.snapshot()) {
      // The first refusal decides; later components neither see the URL nor can overrule it.
      if (!component->on_navigation(label, url)) return false;
    }
    return true;
  };
  callbacks.page_load = [this, label](native::PageLoadPhase phase, const std::string& url) {
    for (const auto& component : components_.snapshot()) {
      component->on_page_load(label, phase, url);
    }
  };
  callbacks.script_message = [this, label](const native::ScriptMessage& message) {
    if (script_message_) script_message_(label, message);
  };
  return callbacks;
}

// The callbacks carry the numeric id rather than the label: a closing window is already hidden
// from lookup by label, but its remaining events still have to be attributed to it.
native::WindowCallbacks Shell::window_callbacks(uint64_t id) {
  native::WindowCallbacks callbacks;
  callbacks.resized = [this, id](native::PhysicalSize size) {
    deliver_window_event(id, window_event::Resized{size});
  };
  callbacks.moved = [this, id](native::PhysicalPosition position) {
    deliver_window_event(id, window_event::Moved{position});
  };
  // Close requests take a separate path because they can be refused, and the window's listeners
  // are asked before the components and the callback are told.
  callbacks.close_requested = [this, id] { on_close_requested(id); };
  callbacks.destroyed = [this, id] { deliver_window_event(id, window_event::Destroyed{}); };
  callbacks.focus_changed = [this, id](bool focused) {
    deliver_window_event(id, window_event::FocusChanged{focused});
  };
  callbacks.scale_factor_changed = [this, id](double scale, native::PhysicalSize inner) {
    deliver_window_event(id, window_event::ScaleFactorChanged{scale, inner});
  };
  callbacks.theme_changed = [this, id](native::Theme theme) {
    deliver_window_event(id, window_event::ThemeChanged{theme});
  };
  callbacks.drag_drop = [this, id](const native::DragDropEvent& event) {
    deliver_window_event(id, window_event::DragDrop{event});
  };
  return callbacks;
}

// Everything that can fail comes before the record is stored: label, duplicates, URL, native
// window, web view. An early return therefore leaves neither a record nor a label behind, and the
// same label can be tried again.
Result<std::string> Shell::create_window(WindowPlan plan) {
  MORVELLA_TRY(validate_label(plan.label));
  if (has_window(plan.label)) return fail(window_exists_message(plan.label));
  if (has_web_view(plan.label)) return fail(webview_exists_message(plan.label));
  auto url = MORVELLA_TRY(resolve_window_url(plan.url));

  // Hidden while its web view is made (which may take seconds on a busy machine) and the
  // components restore it: a window shown at once could be minimised by the user meanwhile and
  // then be brought back by the restore's show and focus.
  const bool visible = plan.window.visible;
  plan.window.visible = false;
  auto native_window = MORVELLA_TRY(app_.create_window(plan.window));
  auto options = plan.web_view;
  options.label = plan.label;
  options.url = url;
  options.scripts = scripts_for(plan);
  options.scheme_handlers = scheme_handlers(plan.label);
  options.automation = automation_requested();
  auto native_web_view = MORVELLA_TRY(app_.create_web_view(*native_window, options));

  uint64_t id = next_window_id_++;
  auto record = std::make_unique<WindowRecord>();
  record->label = plan.label;
  record->window = std::move(native_window);
  record->web_view = std::move(native_web_view);
  record->window->set_callbacks(window_callbacks(id));
  // A page that cannot be reached is replaced by the program's own page, which retries; so is a
  // page whose content process keeps ending, which waits for Retry.
  auto callbacks =
      with_load_retry(web_view_callbacks(plan.label), *record->web_view, app_, plan.window.icon);
  // Crash recovery is the outer wrapper and load retry the inner one. Both are given the web view
  // by reference; that stays valid when the record moves into windows_, since the record holds the
  // web view through a pointer.
  record->web_view->set_callbacks(with_crash_recovery(std::move(callbacks), *record->web_view, app_,
                                                      plan.window.icon, diagnostics_));
  // The record and label are registered before window_ready, so a component can already find its
  // window by label inside that hook.
  windows_.emplace(id, std::move(record));
  labels_->add(plan.label, id);
  for (const auto& component : components_.snapshot()) component->window_ready(*this, plan.label);
  // Looked up afresh because a component may have closed or shown the window during window_ready.
  // With a closing window the lookup gives null and nothing is shown; a plan that asked for a
  // hidden window is not shown here either.
  if (native::Window* created = window(plan.label); visible && created && !created->is_visible()) {
    created->set_visible(true);
  }
  if (window_created_) window_created_(plan.label);
  return plan.label;
}

// Gives null for an unknown label and also for a window that is closing. The pointer is not owned
// by the caller and is good only while the record exists. Use off the main thread ends the
// process.
native::Window* Shell::window(std::string_view label) {
  main_thread_->expect_main_thread("the window registry");
  for (auto& [id, record] : windows_) {
    if (record->label == label && !record->closing) return record->window.get();
  }
  return nullptr;
}

native::WebView* Shell::web_view(std::string_view label) {
  main_thread_->expect_main_thread("the window registry");
  for (auto& [id, record] : windows_) {
    if (record->label == label && !record->closing) return record->web_view.get();
  }
  return nullptr;
}

}  // namespace morvella::window
