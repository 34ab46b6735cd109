#pragma once
// Running one call into a library that dereferences a null pointer for some inputs, without
// losing the process to it (see scheme_request.cpp for the call that needs it).
//
//   bool completed = call_guarding_null_reads(
//       [](void* data) { static_cast<Work*>(data)->run(); }, &work);
//
// Only a fault of the call itself, on this thread, at a near-null address abandons the call.
// Every other fault (another address, another thread, outside the call) goes to the handler
// that was installed before, so a real crash stays a crash. The guard's own handler stays
// installed after the first call.

#include <cstdint>

namespace morvella::backend_gtk {

// Addresses below this are never mapped (the kernel's lowest mapping address, vm.mmap_min_addr,
// is 64 KiB here): a fault there is a null pointer plus a small offset.
inline constexpr std::uintptr_t kNearNullLimit = 64 * 1024;

// Runs `call(data)` on this thread; false when a near-null read fault abandoned it. The call is
// abandoned mid-way, so it must hold nothing (locks, allocations) that the jump would leak. One
// guard runs at a time; calls from other threads wait.
bool call_guarding_null_reads(void (*call)(void* data), void* data);

}  // namespace morvella::backend_gtk
