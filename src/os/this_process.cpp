/*
 * Wraps system calls and the user database so that a failure comes back as a failed Result or
 * Status, or as no value for the home folder. Nothing is cached: each call asks the system again.
 */
#include "os/this_process.hpp"

#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "support/os_error.hpp"

namespace morvella::os {

pid_t process_id() { return ::getpid(); }
uid_t effective_user() { return ::geteuid(); }
uid_t real_user() { return ::getuid(); }

// Signal 0 is not delivered, it just checks the target. EPERM means the process is there but
// belongs to someone else, so ESRCH alone counts as absent.
bool process_exists(pid_t process) { return ::kill(process, 0) == 0 || errno != ESRCH; }

Result<std::filesystem::path> executable_path() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n < 0) return os_failure(errno);
  // readlink writes no terminating NUL, so the returned length marks the end of the text.
  return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n)));
}

std::optional<std::string> home_from_user_database() {
  // The buffer size the system recommends; a recommendation that turns out too small is doubled
  // rather than giving up.
  const long recommended = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(recommended > 0 ? static_cast<std::size_t>(recommended) : 512);
  passwd entry{};
  passwd* found = nullptr;
  int rc;
  // ERANGE means the buffer was too small: 512 bytes become 1024, then 2048, until the size
  // reaches 1 MiB.
  while ((rc = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (rc != 0 || found == nullptr || entry.pw_dir == nullptr) return std::nullopt;
  // pw_dir points into `buffer`, so the text is copied out before the buffer goes.
  return std::string(entry.pw_dir);
}

Status set_environment(const std::string& name, const std::optional<std::string>& value) {
  const int rc = value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
  if (rc != 0) return os_failure(errno);
  return {};
}

Status fill_random(std::span<std::uint8_t> bytes) {
  if (::getentropy(bytes.data(), bytes.size()) != 0) return os_failure(errno);
  return {};
}

}  // namespace morvella::os
