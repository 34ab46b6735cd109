#pragma once
// Sizes and positions exchanged with the native layer.
//
// Physical pixels are logical units (points on macOS, GTK's application pixels here) multiplied
// by the window's scale factor and rounded half away from zero. Desktop coordinates have their
// origin at the top-left of the primary monitor with y pointing down.

#include <cmath>
#include <cstdint>
#include <string>

namespace morvella::native {

struct PhysicalSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct LogicalPosition {
  double x = 0;
  double y = 0;
  bool operator==(const LogicalPosition&) const = default;
};

// Rounds half away from zero, as the physical-pixel conversion requires.
inline int64_t to_physical(double logical, double scale_factor) {
  return static_cast<int64_t>(std::round(logical * scale_factor));
}

struct Monitor {
  std::string name;
  PhysicalPosition position;  // top-left of the whole monitor
  PhysicalSize size;
  PhysicalPosition work_position;  // top-left of the work area (without panels)
  PhysicalSize work_size;
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class Theme { Light, Dark };

}  // namespace morvella::native
