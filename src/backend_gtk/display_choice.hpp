#pragma once
// Which display the program opens, and the toolkit warnings that some displays cause for
// nothing. Both are settled before GTK is initialised.

namespace morvella::backend_gtk {

// Wayland first, X11 second (an X server, or XWayland inside a Wayland session); GDK_BACKEND
// still picks one of them. In a Wayland session the program is a native Wayland client: the
// compositor places its window and keeps the position to itself (see
// `Backend::knows_desktop_positions`). XWayland does not bring positions back: whether an X
// window is put where it asks is up to the compositor's X window manager, which may ignore it,
// and an X client is scaled by the compositor on high-density screens.
void choose_display_backends();

// A compositor may offer no seat at all (a headless one, a kiosk without input devices). GTK
// then asks that missing seat for its keyboard whenever it works out accelerator modifiers
// (while it initialises, and for every menu accelerator) and prints a critical warning each
// time, although it carries on with a keymap of its own as it should. Those warnings are
// dropped; every other message goes its usual way.
void drop_missing_seat_warnings();

}  // namespace morvella::backend_gtk
