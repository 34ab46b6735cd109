#include "os/link_target.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {

Result<std::string> link_target_at(const Fd& directory, const std::string& name) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(directory.get(), name.c_str(), target.data(), target.size());
  if (length < 0) return os_failure(errno);
  // A target that fills the buffer may have been cut short.
  if (static_cast<std::size_t>(length) == target.size()) return os_failure(ENAMETOOLONG);
  target.resize(static_cast<std::size_t>(length));
  return target;
}

}  // namespace morvella::os
