#pragma once
// Owning handles for GLib/GObject values, so that every reference taken is released exactly once.

#include <glib-object.h>

#include <memory>

namespace morvella::backend_gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Holds one reference to a GObject (or a GObject subclass such as GInputStream).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Takes an additional reference to `object`.
template <class T>
GObjectPtr<T> ref_object(T* object) {
  if (object) g_object_ref(object);
  return GObjectPtr<T>(object);
}

struct GFreeDeleter {
  void operator()(gpointer p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct GErrorDeleter {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
  void operator()(GBytes* b) const {
    if (b) g_bytes_unref(b);
  }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace morvella::backend_gtk
