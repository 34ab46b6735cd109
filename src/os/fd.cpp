#include "os/fd.hpp"

#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    reset();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status Fd::close() {
  // Not retried on EINTR: on Linux the descriptor is gone whatever close answers.
  if (::close(std::exchange(fd_, -1)) != 0) return os_failure(errno);
  return {};
}

}  // namespace morvella::os
