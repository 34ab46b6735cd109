/*
 * Translates the settings' description of a window into the plan from which Shell::create_window
 * builds it. window_plan_from copies the plain switches one to one and leaves optional parts unset
 * when the definition does not give them; data_store_from picks the web data store for it. Nothing
 * is validated here: the label and URL are checked when the window is created.
 */
#include "window/window_plan.hpp"

namespace morvella::window {
namespace {

uint32_t rgba_of(const settings::Color& c) {
  // The channels are widened before shifting, since a red of 0x80 or more shifted by 24 would
  // overflow a signed int. Red ends up highest and alpha lowest: 0x11, 0x22, 0x33, 0x44 give
  // 0x11223344.
  return (uint32_t{c.red} << 24) | (uint32_t{c.green} << 16) | (uint32_t{c.blue} << 8) | c.alpha;
}

// A missing side sets no limit on that side (0).
std::optional<native::LogicalSize> limit(const std::optional<double>& width,
                                         const std::optional<double>& height) {
  if (!width && !height) return std::nullopt;
  return native::LogicalSize{width.value_or(0), height.value_or(0)};
}

}  // namespace

native::DataStore data_store_from(const settings::WindowDefinition& d,
                                  const std::filesystem::path& app_data_directory,
                                  const std::filesystem::path& app_cache_directory) {
  using Kind = native::DataStore::Kind;
  // Checked first, so an incognito window ignores a data directory given beside it and names no
  // directory at all.
  if (d.incognito) return {Kind::Ephemeral, {}, {}};
  if (d.data_directory) return {Kind::Directory, *d.data_directory, {}};
  return {Kind::Default, app_data_directory.string(), app_cache_directory.string()};
}

WindowPlan window_plan_from(const settings::WindowDefinition& d, const settings::Icon& default_icon,
                            const std::filesystem::path& app_data_directory,
                            const std::filesystem::path& app_cache_directory) {
  WindowPlan plan;
  plan.label = d.label;
  plan.url = d.url.value;

  auto& w = plan.window;
  w.title = d.title;
  w.inner_size = {d.width, d.height};
  // Without both sides the limit stays unset; with only a height of 700 it becomes 0 by 700.
  w.min_inner_size = limit(d.min_width, d.min_height);
  w.max_inner_size = limit(d.max_width, d.max_height);
  if (d.x && d.y) w.position = native::LogicalPosition{*d.x, *d.y};  // only when both are given
  w.center = d.center;
  w.resizable = d.resizable;
  w.maximizable = d.maximizable;
  w.minimizable = d.minimizable;
  w.closable = d.closable;
  w.fullscreen = d.fullscreen;
  w.maximized = d.maximized;
  w.focus = d.focus;
  w.focusable = d.focusable;
  w.visible = d.visible;
  w.decorations = d.decorations;
  w.shadow = d.shadow;
  w.always_on_top = d.always_on_top;
  w.always_on_bottom = d.always_on_bottom;
  w.visible_on_all_workspaces = d.visible_on_all_workspaces;
  w.content_protected = d.content_protected;
  w.skip_taskbar = d.skip_taskbar;
  w.transparent = d.transparent;
  if (d.theme) {
    w.theme = *d.theme == settings::Theme::dark ? native::Theme::Dark : native::Theme::Light;
  }
  if (d.background_color) w.background_rgba = rgba_of(*d.background_color);
  // A zero width stands for having no icon, so a default-constructed Icon leaves the field unset.
  if (default_icon.width > 0) {
    w.icon = native::RgbaImage{default_icon.width, default_icon.height, default_icon.rgba};
  }

  auto& v = plan.web_view;
  v.user_agent = d.user_agent;
  v.data_store = data_store_from(d, app_data_directory, app_cache_directory);
  v.javascript_disabled = d.javascript_disabled;
  v.drag_drop_enabled = d.drag_drop_enabled;
  v.proxy_url = d.proxy_url;
  // The same colour goes to both the window and its web view.
  if (d.background_color) v.background_rgba = rgba_of(*d.background_color);

  plan.zoom_hotkeys = d.zoom_hotkeys_enabled;
  return plan;
}

}  // namespace morvella::window
