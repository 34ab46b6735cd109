/*
 * Plain value records whose member initialisers are the defaults, together with one template that
 * walks them and a read_json overload for each type. A default-constructed WindowDefinition is
 * already complete, so main_window_definition() and the JSON readers only have to supply what
 * differs. The nested records are reached as members of that one record. Equality is defaulted on
 * each struct, so two definitions compare by value through all nested parts. The key walk, by
 * contrast, is written by hand: a new member needs its own visit line, or reading and key listing
 * will pass it by.
 */
#pragma once
// The record of one window and the web view that fills it. Compiled in for `main`; the same shape
// is read from JSON with camel-case keys ("minWidth") or their kebab-case aliases ("min-width").
//
//   WindowDefinition main = main_window_definition();          // 1360 × 860, centred, ...
//   auto def = json::read_text<WindowDefinition>(R"({"label": "second", "min-width": 300})");

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/json_reader.hpp"

namespace morvella::settings {

// An absolute URL is loaded as an external page; anything else is a path on the own scheme.
struct WindowUrl {
  enum class Kind { app, external };
  Kind kind = Kind::app;
  std::string value = "index.html";  // the path, or the parsed absolute URL
  // Tags the path as it is given, without parsing it; deciding between the two kinds is left to
  // whoever calls the factories.
  static WindowUrl app(std::string path) { return {Kind::app, std::move(path)}; }
  static WindowUrl external(std::string url) { return {Kind::external, std::move(url)}; }
  // Compares kind and text exactly, so the same text under another kind is a different URL.
  // External values have to be in parsed form to match: an upper-case scheme or a missing root
  // slash would make them unequal.
  bool operator==(const WindowUrl&) const = default;
};

// Two doubles, so fractions and negative values fit, unlike the unsigned whole-number margins of
// PreventOverflow.
struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Keep the window inside the work area: the flag form, or a margin in physical pixels.
struct PreventOverflow {
  // Starts as true so that the object form, which gives only margins, means "on". The plain JSON
  // value false yields {false, none, none}.
  bool enabled = true;
  // Read from the JSON key "width", and the next member from "height"; neither key carries the
  // margin prefix. Being unsigned, a margin cannot be negative.
  std::optional<std::uint32_t> margin_width;
  std::optional<std::uint32_t> margin_height;
  bool operator==(const PreventOverflow&) const = default;
};

struct Color {
  // Alpha starts at 255, so a colour given with three components is opaque: [1, 2, 3] becomes {1,
  // 2, 3, 255}, while "#ff000080" sets alpha to 0x80 = 128.
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  // The one required key among these records: an empty JSON object for the effects fails with
  // "missing field `effects`", whereas the three members below may stay unset.
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

struct DataStoreIdentifier {
  // The reader accepts exactly 16 numbers, stored in the order given. The braces zero the array,
  // so a default-constructed identifier has a definite value and can be compared.
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const DataStoreIdentifier&) const = default;
};

// Read from the exact names "light" and "dark"; another string is an error that lists the accepted
// names, not a fallback to "none".
enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
enum class BackgroundThrottling { disabled, suspend, throttle };
// The first enumerator cannot share its JSON name, because `default` is a reserved word in C++.
enum class ScrollBarStyle { standard, fluent_overlay };  // "default", "fluentOverlay"

// Members without std::optional always have a value, and the JSON default is simply their
// initialiser. An optional member keeps "not given" apart from every real value, so code that uses
// it must handle the empty case. Members stand in the same order as the keys in
// for_each_window_key.
struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  // Unset differs from 0, which is a real coordinate; negative values such as -10 are accepted
  // too. Each axis is optional on its own.
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  // The four limits are independent of each other; the compiled-in window sets the two minimums
  // (1000 and 650) and leaves both maximums empty.
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  // Three states: empty when the key is absent, a record with enabled false for the JSON value
  // false, and a record with enabled true for margins.
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Host App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // none: follow the system
  TitleBarStyle title_bar_style = TitleBarStyle::visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  // Testing this member as a condition asks whether it is set, not what it holds: an explicit
  // false still counts as true there. Dereference it, or compare it with a bool, to get the
  // setting.
  std::optional<bool> devtools;  // none: the build's default
  std::optional<Color> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<DataStoreIdentifier> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::standard;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;

  // A new member joins this comparison automatically. The doubles follow floating-point rules, so
  // a definition holding NaN would not even equal itself.
  bool operator==(const WindowDefinition&) const = default;
};

// Calls visit(key, member) for every JSON key of a definition, in the record's order. Reading,
// listing and comparing keys all walk this one list.
template <class Definition, class Visit>
void for_each_window_key(Definition& d, Visit&& visit) {
  // The visitor is called with many different member types, so it has to be generic or overloaded
  // for all of them. Definition is deduced, which means a const record hands out const members and
  // a mutable one lets the visitor write. Return values are dropped and the walk cannot be cut
  // short, so a visitor that meets an error must remember it and ignore the remaining calls.
  visit("label", d.label);
  visit("create", d.create);
  visit("url", d.url);
  visit("userAgent", d.user_agent);
  visit("dragDropEnabled", d.drag_drop_enabled);
  visit("center", d.center);
  visit("x", d.x);
  visit("y", d.y);
  visit("width", d.width);
  visit("height", d.height);
  visit("minWidth", d.min_width);
  visit("minHeight", d.min_height);
  visit("maxWidth", d.max_width);
  visit("maxHeight", d.max_height);
  // Optional members are passed as the std::optional itself, so a visitor can see that one is
  // empty and can also clear it.
  visit("preventOverflow", d.prevent_overflow);
  visit("resizable", d.resizable);
  visit("maximizable", d.maximizable);
  visit("minimizable", d.minimizable);
  visit("closable", d.closable);
  visit("title", d.title);
  visit("fullscreen", d.fullscreen);
  visit("focus", d.focus);
  visit("focusable", d.focusable);
  visit("transparent", d.transparent);
  visit("maximized", d.maximized);
  visit("visible", d.visible);
  visit("decorations", d.decorations);
  visit("alwaysOnBottom", d.always_on_bottom);
  visit("alwaysOnTop", d.always_on_top);
  visit("visibleOnAllWorkspaces", d.visible_on_all_workspaces);
  visit("contentProtected", d.content_protected);
  visit("skipTaskbar", d.skip_taskbar);
  visit("windowClassname", d.window_classname);
  visit("theme", d.theme);
  visit("titleBarStyle", d.title_bar_style);
  visit("trafficLightPosition", d.traffic_light_position);
  visit("hiddenTitle", d.hidden_title);
  visit("acceptFirstMouse", d.accept_first_mouse);
  visit("tabbingIdentifier", d.tabbing_identifier);
  visit("additionalBrowserArgs", d.additional_browser_args);
  visit("shadow", d.shadow);
  visit("windowEffects", d.window_effects);
  visit("incognito", d.incognito);
  visit("parent", d.parent);
  visit("proxyUrl", d.proxy_url);
  visit("zoomHotkeysEnabled", d.zoom_hotkeys_enabled);
  visit("browserExtensionsEnabled", d.browser_extensions_enabled);
  visit("useHttpsScheme", d.use_https_scheme);
  visit("devtools", d.devtools);
  visit("backgroundColor", d.background_color);
  visit("backgroundThrottling", d.background_throttling);
  visit("javascriptDisabled", d.javascript_disabled);
  visit("allowLinkPreview", d.allow_link_preview);
  visit("disableInputAccessoryView", d.disable_input_accessory_view);
  visit("dataDirectory", d.data_directory);
  visit("dataStoreIdentifier", d.data_store_identifier);
  visit("scrollBarStyle", d.scroll_bar_style);
  visit("activityName", d.activity_name);
  visit("createdByActivityName", d.created_by_activity_name);
  visit("requestedBySceneIdentifier", d.requested_by_scene_identifier);
  // Still part of the fixed order: the tests compare the complete key sequence, so an added,
  // dropped or moved line here has to be matched there.
  visit("generalAutofillEnabled", d.general_autofill_enabled);
}

// The 61 camel-case keys in order.
std::vector<std::string_view> window_definition_keys();
// "minWidth" → "min-width".
std::string kebab_case(std::string_view camel);

// The compiled-in definition of the one window.
WindowDefinition main_window_definition();

// JSON readers (every key optional; the defaults above apply when absent).
Status read_json(const json::Reader& r, const json::Value& v, WindowDefinition& out);
// Takes a string. An absolute URL is stored in normalised form, with lower-case scheme and host; a
// path such as "/a" is kept unchanged as the app kind.
Status read_json(const json::Reader& r, const json::Value& v, WindowUrl& out);
Status read_json(const json::Reader& r, const json::Value& v, LogicalPosition& out);
// Accepts either a boolean or an object with margins.
Status read_json(const json::Reader& r, const json::Value& v, PreventOverflow& out);
// Accepts a "#" hex string or an array of components.
Status read_json(const json::Reader& r, const json::Value& v, Color& out);
// Unlike the other object readers, this one insists on a key: "effects".
Status read_json(const json::Reader& r, const json::Value& v, WindowEffects& out);
// An array of another length is refused, with the length found named in the error.
Status read_json(const json::Reader& r, const json::Value& v, DataStoreIdentifier& out);
Status read_json(const json::Reader& r, const json::Value& v, Theme& out);
Status read_json(const json::Reader& r, const json::Value& v, TitleBarStyle& out);
Status read_json(const json::Reader& r, const json::Value& v, BackgroundThrottling& out);
Status read_json(const json::Reader& r, const json::Value& v, ScrollBarStyle& out);

}  // namespace morvella::settings
