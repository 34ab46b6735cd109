#include "backend_gtk/pixbuf.hpp"

#include <algorithm>

#include "support/checked_number.hpp"

namespace morvella::backend_gtk {

GObjectPtr<GdkPixbuf> make_pixbuf(const native::RgbaImage& image) {
  // GdkPixbuf counts in C ints: a width, height or row that does not fit makes no pixbuf.
  const auto width = checked::int_product({image.width});
  const auto height = checked::int_product({image.height});
  const auto row = checked::int_product({image.width, 4});
  const auto bytes = checked::product({image.width, image.height, 4});
  if (!width || !height || !row || !bytes || *width == 0 || *height == 0 ||
      image.pixels.size() != *bytes) {
    return nullptr;
  }
  GBytes* bytes_ref = g_bytes_new(image.pixels.data(), image.pixels.size());
  // GdkPixbuf keeps straight (not premultiplied) alpha, as RgbaImage does.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes_ref, GDK_COLORSPACE_RGB, TRUE, 8, *width, *height, *row);
  g_bytes_unref(bytes_ref);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

GObjectPtr<GdkPixbuf> make_logo(const native::RgbaImage& image, int size) {
  auto pixbuf = make_pixbuf(image);
  if (!pixbuf || size <= 0) return nullptr;
  // Both sides fit in an int (make_pixbuf checked them), so their products with `size` fit in
  // 64 bits, and each scaled side is at most `size`.
  const std::uint64_t width = image.width;
  const std::uint64_t height = image.height;
  const std::uint64_t longest = std::max(width, height);
  const auto side = [&](std::uint64_t length) {
    return static_cast<int>(std::max<std::uint64_t>(1, length * std::uint64_t(size) / longest));
  };
  const int target_width = side(width);
  const int target_height = side(height);
  if (const std::uint64_t factor = std::uint64_t(size) / longest; factor > 1) {
    // factor × side ≤ size, so both fit in an int.
    pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), static_cast<int>(width * factor),
                                         static_cast<int>(height * factor), GDK_INTERP_NEAREST));
  }
  if (!pixbuf || (gdk_pixbuf_get_width(pixbuf.get()) == target_width &&
                  gdk_pixbuf_get_height(pixbuf.get()) == target_height)) {
    return pixbuf;
  }
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_scale_simple(pixbuf.get(), target_width, target_height, GDK_INTERP_HYPER));
}

}  // namespace morvella::backend_gtk
