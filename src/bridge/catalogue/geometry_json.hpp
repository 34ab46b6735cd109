#pragma once
// The page's shapes of the native geometry: every size and position in physical pixels.
//
//   {"x": 10, "y": -20}                     a position
//   {"width": 1360, "height": 860}          a size
//   {"name": "DUMMY1", "position": {…}, "size": {…},
//    "workArea": {"position": {…}, "size": {…}}, "scaleFactor": 1}      a monitor

#include <optional>
#include <vector>

#include "native/geometry.hpp"
#include "support/json.hpp"

namespace morvella::bridge::catalogue {

json::Value position_json(native::PhysicalPosition position);
json::Value size_json(native::PhysicalSize size);
json::Value monitor_json(const native::Monitor& monitor);
json::Value monitor_json(const std::optional<native::Monitor>& monitor);  // null when absent
json::Value monitors_json(const std::vector<native::Monitor>& monitors);

// The monitor whose whole area holds `point` (the first when they overlap), or none.
std::optional<native::Monitor> monitor_at(const std::vector<native::Monitor>& monitors,
                                          native::PhysicalPosition point);

}  // namespace morvella::bridge::catalogue
