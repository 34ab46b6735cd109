#pragma once
// RGBA images of the native interface as GdkPixbufs.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "backend_gtk/gobject_ptr.hpp"
#include "native/window.hpp"

namespace morvella::backend_gtk {

// A pixbuf of the image's own size; null when the image is empty or its pixel count is wrong.
GObjectPtr<GdkPixbuf> make_pixbuf(const native::RgbaImage& image);

// `image` enlarged (or reduced) to `size` × `size` for a logo. Small icons are drawn on a pixel
// grid, so they are first enlarged by whole multiples without smoothing (edges stay sharp and
// no blur spreads across the design), and only the remaining step is filtered.
GObjectPtr<GdkPixbuf> make_logo(const native::RgbaImage& image, int size);

}  // namespace morvella::backend_gtk
