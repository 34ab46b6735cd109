/*
 * Turns the embedded script templates into the text each page receives. Values pass through a
 * script literal step before `fill` puts them in place of their tokens, so templates use bare
 * tokens where an expression belongs. `make_page_script_providers` renders whatever is the same
 * for all windows once, up front, and leaves only the labels and the zoom switch to be settled for
 * each window plan. The order of the returned providers, and of the scripts inside the first one,
 * is the order in which the page gets them.
 */
#include "bridge/page/page_scripts.hpp"

#include "morvella_bridge_page_embedded.hpp"
#include "support/json.hpp"

namespace morvella::bridge::page {
namespace {

// A JSON string literal of `text`, fit for a page script.
std::string literal(std::string_view text) { return json::script_literal(json::quote(text)); }

// Replaces every "{{name}}" of the template; the values are already script literals.
std::string fill(std::string_view source,
                 const std::vector<std::pair<std::string_view, std::string>>& values) {
  // A token without a matching value stays in the output as it is, and a value without a token has
  // no effect; neither is reported.
  std::string out(source);
  for (const auto& [name, value] : values) {
    std::string token = "{{" + std::string(name) + "}}";
    // The search resumes behind the inserted value, so a value that contains its own token cannot
    // loop forever. A token at 10 replaced by the seven characters of "macos" with its quotes
    // continues at 17.
    for (size_t at = out.find(token); at != std::string::npos;
         at = out.find(token, at + value.size())) {
      out.replace(at, token.size(), value);
    }
  }
  return out;
}

}  // namespace

std::string render_transport(std::string_view invoke_key, std::string_view os_name) {
  return fill(embedded::transport_js, {{"invoke_key", literal(invoke_key)},
                                       {"os_name", literal(os_name)},
                                       {"channel_fetch_command", literal(kChannelFetchCommand)}});
}

std::string render_metadata(const std::string& window_label, const std::string& webview_label) {
  return fill(embedded::metadata_js,
              {{"window_label", literal(window_label)}, {"webview_label", literal(webview_label)}});
}

std::string render_combined(const PageScriptOptions& options) {
  std::string script;
  // The freeze has to be first, so that the prototype is already frozen when the parts below run.
  // The line breaks keep the last line of one part from running into the next.
  if (options.freeze_prototype) script += std::string(embedded::freeze_prototype_js) + "\n";
  // The pattern is already a JSON value, so it skips `literal`, which would quote it into a
  // string; the page receives an object.
  script += fill(embedded::pattern_js, {{"pattern", json::script_literal(options.pattern)}});
  script += "\n";
  script += embedded::ipc_entry_js;
  script += "\n";
  script += embedded::core_js;
  script += "\n";
  script += embedded::events_js;
  return script;
}

std::string render_zoom_keys(std::string_view os_name) {
  return fill(embedded::zoom_keys_js, {{"os_name", literal(os_name)}});
}

std::vector<std::string> component_scripts(std::string_view component, std::string_view os_name) {
  if (component == "path") return {std::string(embedded::path_js)};
  if (component == "event") return {std::string(embedded::event_plugin_js)};
  if (component == "window") {
    return {fill(embedded::drag_region_js, {{"os_name", literal(os_name)}})};
  }
  if (component == "webview") return {std::string(embedded::print_js)};
  return {};
}

std::vector<window::PageScriptProvider> make_page_script_providers(
    std::string transport, const command::ComponentStore& components,
    const PageScriptOptions& options) {
  // The closure owns its strings, so it can be called after this function's arguments are gone.
  // `transport` is moved from and must not be used below.
  auto head = [marker = std::string(embedded::host_marker_js), transport = std::move(transport),
               combined = render_combined(options)](const window::WindowPlan& plan) {
    std::vector<native::UserScript> scripts{{marker, true}, {transport, true}};
    // The plan's one label serves as both the window label and the web view label.
    scripts.push_back({render_metadata(plan.label, plan.label), true});
    scripts.push_back({combined, true});
    return scripts;
  };
  auto zoom = [keys = render_zoom_keys(options.os_name)](const window::WindowPlan& plan) {
    if (!plan.zoom_hotkeys) return std::vector<native::UserScript>{};
    return std::vector<native::UserScript>{{keys, true}};
  };
  return {head, window::component_page_scripts(components), window::definition_page_scripts(),
          zoom};
}

}  // namespace morvella::bridge::page
