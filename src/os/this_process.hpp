#pragma once
// What the system tells this process about itself: its ids, its executable, the user's home in
// the user database, and random bytes from the kernel.
//
//   if (info.owner != os::effective_user()) ... not this user's ...
//   MORVELLA_TRY(os::fill_random(key));

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "support/result.hpp"

namespace morvella::os {

pid_t process_id();
uid_t effective_user();
uid_t real_user();
// Whether a process with this id exists (it may belong to another user).
bool process_exists(pid_t process);

// The kernel's record of the running executable (/proc/self/exe), links resolved.
Result<std::filesystem::path> executable_path();

// The home folder of the real user in the user database, when it names one.
std::optional<std::string> home_from_user_database();

// Sets (or, with no value, removes) a variable of this process's environment, which the programs
// it starts inherit. Only while the process has a single thread: other threads may read the
// environment at any moment.
Status set_environment(const std::string& name, const std::optional<std::string>& value);

// Up to 256 bytes from the kernel's random source (getentropy).
Status fill_random(std::span<std::uint8_t> bytes);

}  // namespace morvella::os
