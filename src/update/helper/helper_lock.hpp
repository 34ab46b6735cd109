#pragma once
// One install helper at a time on this computer, whoever started it and for whichever folder:
// each run holds the lock file /run/morvella-install-helper.lock from before it reads its request
// until it ends, so two runs never stage or swap at the same time. Only root can make or open
// that file: /run and "/" must be root's and writable by nobody else, and the file root's with
// no permission for anyone else, so no user can put a file or a link there first, nor hold the
// lock. The wait for another run is bounded and ends with a text saying so.
//
//   const os::Fd held = MORVELLA_TRY(lock_installations(kHelperLockWait));

#include <chrono>
#include <string_view>

#include "os/fd.hpp"
#include "support/result.hpp"

namespace morvella::update::helper {

inline constexpr std::string_view kHelperLockFolder = "/run";
inline constexpr std::string_view kHelperLockName = "morvella-install-helper.lock";
// Long enough for another run to read its request and install it.
inline constexpr std::chrono::milliseconds kHelperLockWait = std::chrono::seconds(120);

// The lock, held while the answer lives (closing it releases it, as does the end of the
// process). After `wait` without it, fails with "another update is being installed (…)".
Result<os::Fd> lock_installations(std::chrono::milliseconds wait);

}  // namespace morvella::update::helper
