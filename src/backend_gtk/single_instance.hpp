#pragma once
// One running copy per user, through the application id on the user's session bus, as Linux
// desktop programs do it. The first copy owns the id as a bus name and serves the desktop's
// standard `org.freedesktop.Application` interface at the id's object path; a later start finds
// the name taken and calls `Activate` on its owner instead of opening a window of its own.
//
//   SingleInstance instance;
//   auto claim = instance.claim("com.example.app", [](const std::string& startup_id) {
//     // on the main loop, for every later start of the same user
//   });
//
// Per user: only the user's own bus is asked (DBUS_SESSION_BUS_ADDRESS, or $XDG_RUNTIME_DIR/bus
// when the user owns it; never a bus started on the spot for the X display, which every user of
// that display would find), a start asks the owner only when it runs as the same uid, and the
// owner answers only callers of its own uid. Every wait on the bus is bounded, so a slow or
// stopped bus delays a start by at most about a second and then the program runs unclaimed.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>

#include "native/application.hpp"

namespace morvella::backend_gtk {

class SingleInstance {
 public:
  // Runs on the main loop with the starting program's startup-notification id (empty when its
  // launcher gave none).
  using ActivateHandler = std::function<void(const std::string& startup_id)>;

  SingleInstance() = default;
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Main thread, before the loop runs. `activate` is kept only when the answer is Claimed.
  native::InstanceClaim claim(const std::string& application_id, ActivateHandler activate);

  // Reached from GDBus's C callbacks.
  struct Owner;

 private:
  void release();

  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  // Shared with calls in flight, which must not outlive this object's handler.
  std::shared_ptr<Owner> owner_;
};

// The bus address this user's programs share, if any (see above).
std::string user_session_bus_address();

// "com.example.app" → "/com/example/app", as the desktop derives it from a desktop file's name.
std::string object_path_for(const std::string& application_id);

}  // namespace morvella::backend_gtk
