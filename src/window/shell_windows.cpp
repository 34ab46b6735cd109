// Window and web-view creation, the handlers of every web view and the label registry.
#include <cstdlib>

#include "support/url/url.hpp"
#include "window/labels.hpp"
#include "window/load_retry.hpp"
#include "window/shell.hpp"

namespace morvella::window {
namespace {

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

std::vector<native::UserScript> Shell::scripts_for(const WindowPlan& plan) const {
  std::vector<native::UserScript> scripts;
  auto add = [&](const std::string& source, bool main_frame_only) {
    if (!source.empty()) scripts.push_back({source, main_frame_only});
  };
  const auto& bridge = bridge_scripts_;
  add(bridge.ipc_adapter, false);
  add(bridge.host_marker, true);
  add(bridge.transport, true);
  if (bridge.metadata) add(bridge.metadata(plan.label, plan.label), true);
  add(bridge.combined, true);
  for (const auto& component : components_.snapshot()) {
    for (const auto& script : component->page_scripts()) add(wrap_component_script(script), true);
  }
  for (const auto& script : bridge.global_api) add(script, true);
  for (const auto& script : plan.own_scripts) scripts.push_back(script);
  if (plan.zoom_hotkeys) add(bridge.zoom_hotkeys, true);
  return scripts;
}

std::map<std::string, native::SchemeHandler> Shell::scheme_handlers(
    const std::string& label) const {
  std::map<std::string, native::SchemeHandler> handlers;
  for (const auto& [scheme, make] : handlers_.extra) handlers[scheme] = make(label);
  handlers["host"] = handlers_.host ? handlers_.host(label) : asset_not_found_handler();
  handlers["ipc"] = handlers_.ipc ? handlers_.ipc(label) : asset_not_found_handler();
  return handlers;
}

native::WebViewCallbacks Shell::web_view_callbacks(const std::string& label) {
  native::WebViewCallbacks callbacks;
  callbacks.navigation = [this, label](const std::string& url) {
    for (const auto& component : components_.snapshot()) {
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
    if (handlers_.script_message) handlers_.script_message(label, message);
  };
  return callbacks;
}

native::WindowCallbacks Shell::window_callbacks(uint64_t id) {
  native::WindowCallbacks callbacks;
  callbacks.resized = [this, id](native::PhysicalSize size) {
    deliver_window_event(id, window_event::Resized{size});
  };
  callbacks.moved = [this, id](native::PhysicalPosition position) {
    deliver_window_event(id, window_event::Moved{position});
  };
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

Result<std::string> Shell::create_window(WindowPlan plan) {
  MORVELLA_TRY(validate_label(plan.label));
  if (has_window(plan.label)) return fail(window_exists_message(plan.label));
  if (has_web_view(plan.label)) return fail(webview_exists_message(plan.label));
  auto url = MORVELLA_TRY(resolve_window_url(plan.url));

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
  // A page that cannot be reached is replaced by the program's own page, which retries.
  record->web_view->set_callbacks(
      with_load_retry(web_view_callbacks(plan.label), *record->web_view, app_, plan.window.icon));
  windows_.emplace(id, std::move(record));
  {
    std::lock_guard lock(labels_mutex_);
    window_labels_.emplace_back(plan.label, id);
    web_view_labels_.insert(plan.label);
  }
  for (const auto& component : components_.snapshot()) component->window_ready(*this, plan.label);
  if (window_created_) window_created_(plan.label);
  return plan.label;
}

native::Window* Shell::window(std::string_view label) {
  for (auto& [id, record] : windows_) {
    if (record->label == label && !record->closing) return record->window.get();
  }
  return nullptr;
}

native::WebView* Shell::web_view(std::string_view label) {
  for (auto& [id, record] : windows_) {
    if (record->label == label && !record->closing) return record->web_view.get();
  }
  return nullptr;
}

std::vector<std::string> Shell::window_labels() const {
  std::lock_guard lock(labels_mutex_);
  std::vector<std::string> labels;
  for (const auto& entry : window_labels_) labels.push_back(entry.first);
  return labels;
}

bool Shell::has_window(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  for (const auto& entry : window_labels_) {
    if (entry.first == label) return true;
  }
  return false;
}

bool Shell::has_web_view(std::string_view label) const {
  std::lock_guard lock(labels_mutex_);
  return web_view_labels_.find(label) != web_view_labels_.end();
}

}  // namespace morvella::window
