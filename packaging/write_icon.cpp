// Writes the program's own icon (the one its windows show) as a PNG of a given size, for the
// desktop's application list. Usage: morvella_write_icon OUT.png SIZE
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

#include "settings/app_settings.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUT.png SIZE\n", argv[0]);
    return 2;
  }
  int size = std::atoi(argv[2]);
  if (size <= 0) return 2;
  morvella::settings::Icon icon = morvella::settings::default_window_icon();
  GdkPixbuf* tile = gdk_pixbuf_new_from_data(
      icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(tile, size, size, GDK_INTERP_BILINEAR);
  GError* error = nullptr;
  bool saved = gdk_pixbuf_save(scaled, argv[1], "png", &error, nullptr);
  if (!saved) std::fprintf(stderr, "cannot write %s: %s\n", argv[1], error->message);
  if (error) g_error_free(error);
  g_object_unref(scaled);
  g_object_unref(tile);
  return saved ? 0 : 1;
}
