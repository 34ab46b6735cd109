/*
 * Builds the page's JSON for positions, sizes and monitors, and picks the monitor under a point.
 * Positions and sizes are the leaves of the monitor object, and the list form keeps the order of
 * its input.
 */
#include "bridge/catalogue/geometry_json.hpp"

#include <cstdint>

namespace morvella::bridge::catalogue {

json::Value position_json(native::PhysicalPosition position) {
  return json::Value::object({{"x", json::Value::signed_integer(position.x)},
                              {"y", json::Value::signed_integer(position.y)}});
}

json::Value size_json(native::PhysicalSize size) {
  return json::Value::object({{"width", json::Value::unsigned_integer(size.width)},
                              {"height", json::Value::unsigned_integer(size.height)}});
}

json::Value monitor_json(const native::Monitor& monitor) {
  json::Value work_area = json::Value::object(
      {{"position", position_json(monitor.work_position)}, {"size", size_json(monitor.work_size)}});
  return json::Value::object({{"name", json::Value::string(monitor.name)},
                              {"position", position_json(monitor.position)},
                              {"size", size_json(monitor.size)},
                              {"workArea", std::move(work_area)},
                              {"scaleFactor", json::Value::floating(monitor.scale_factor)}});
}

json::Value monitor_json(const std::optional<native::Monitor>& monitor) {
  return monitor ? monitor_json(*monitor) : json::Value();
}

json::Value monitors_json(const std::vector<native::Monitor>& monitors) {
  std::vector<json::Value> items;
  items.reserve(monitors.size());
  for (const native::Monitor& monitor : monitors) items.push_back(monitor_json(monitor));
  return json::Value::array(std::move(items));
}

std::optional<native::Monitor> monitor_at(const std::vector<native::Monitor>& monitors,
                                          native::PhysicalPosition point) {
  // Edges are half open: a monitor at x 0 with width 1920 holds 0 to 1919, and 1920 goes to a
  // neighbour that starts there. A monitor of zero width or height holds no point.
  for (const native::Monitor& monitor : monitors) {
    // Widening the origin makes `left + width` a 64-bit sum, so a monitor near the 32-bit limit
    // does not overflow.
    std::int64_t left = monitor.position.x, top = monitor.position.y;
    if (point.x >= left && point.x < left + monitor.size.width && point.y >= top &&
        point.y < top + monitor.size.height) {
      return monitor;
    }
  }
  return std::nullopt;
}

}  // namespace morvella::bridge::catalogue
