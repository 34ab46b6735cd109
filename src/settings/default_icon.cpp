// The default window icon: a 32 × 32 rounded tile in the product's colour with a light "M",
// drawn in code so that no image decoder is needed at start-up.

#include <algorithm>
#include <cmath>

#include "settings/app_settings.hpp"

namespace morvella::settings {
namespace {

constexpr int kSize = 32;

// The letter on a 16 × 16 grid, centred in the tile.
constexpr const char* kLetter[16] = {
    "................", "................", "................", "..##........##..",
    "..###......###..", "..####....####..", "..##.##..##.##..", "..##..####..##..",
    "..##...##...##..", "..##........##..", "..##........##..", "..##........##..",
    "..##........##..", "................", "................", "................",
};

// Coverage of a rounded square with corner radius 6, sampled at the pixel centre.
double tile_coverage(int x, int y) {
  const double radius = 6.0;
  double cx = x + 0.5;
  double cy = y + 0.5;
  double dx = std::max({radius - cx, 0.0, cx - (kSize - radius)});
  double dy = std::max({radius - cy, 0.0, cy - (kSize - radius)});
  double distance = std::sqrt(dx * dx + dy * dy);
  return std::clamp(radius + 0.5 - distance, 0.0, 1.0);
}

}  // namespace

Icon default_window_icon() {
  Icon icon;
  icon.width = kSize;
  icon.height = kSize;
  icon.rgba.reserve(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      bool letter = kLetter[y / 2][x / 2] == '#';
      std::uint8_t r = letter ? 0xFF : 0xC2;
      std::uint8_t g = letter ? 0xF4 : 0x41;
      std::uint8_t b = letter ? 0xE8 : 0x2E;
      auto a = static_cast<std::uint8_t>(std::lround(tile_coverage(x, y) * 255));
      icon.rgba.insert(icon.rgba.end(), {r, g, b, a});
    }
  }
  return icon;
}

}  // namespace morvella::settings
