#pragma once
// An image the page made (`plugin:image|new`): RGBA bytes, four per pixel, row by row. It lives
// in the calling web view's handle table; menu items with icons refer to it by rid.

#include <cstdint>
#include <vector>

#include "bridge/resources/handle_table.hpp"

namespace morvella::bridge::catalogue {

class ImageResource final : public Resource {
 public:
  ImageResource(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}

  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

}  // namespace morvella::bridge::catalogue
