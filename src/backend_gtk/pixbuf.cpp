#include "backend_gtk/pixbuf.hpp"

#include <algorithm>

namespace morvella::backend_gtk {

GObjectPtr<GdkPixbuf> make_pixbuf(const native::RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() != size_t{image.width} * image.height * 4) {
    return nullptr;
  }
  GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
  // GdkPixbuf keeps straight (not premultiplied) alpha, as RgbaImage does.
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                static_cast<int>(image.height), static_cast<int>(image.width) * 4);
  g_bytes_unref(bytes);
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

GObjectPtr<GdkPixbuf> make_logo(const native::RgbaImage& image, int size) {
  auto pixbuf = make_pixbuf(image);
  if (!pixbuf || size <= 0) return nullptr;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  const int longest = std::max(width, height);
  const int target_width = std::max(1, width * size / longest);
  const int target_height = std::max(1, height * size / longest);
  if (const int factor = size / longest; factor > 1) {
    pixbuf.reset(
        gdk_pixbuf_scale_simple(pixbuf.get(), width * factor, height * factor, GDK_INTERP_NEAREST));
  }
  if (!pixbuf || (gdk_pixbuf_get_width(pixbuf.get()) == target_width &&
                  gdk_pixbuf_get_height(pixbuf.get()) == target_height)) {
    return pixbuf;
  }
  return GObjectPtr<GdkPixbuf>(
      gdk_pixbuf_scale_simple(pixbuf.get(), target_width, target_height, GDK_INTERP_HYPER));
}

}  // namespace morvella::backend_gtk
