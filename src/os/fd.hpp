#pragma once
// An owned file descriptor, closed with its owner. Work on folders goes by descriptor (the
// `*_at` calls of this layer) so that no path can be redirected between two steps.
//
//   os::Fd folder = MORVELLA_TRY(os::open_directory(path));
//   MORVELLA_TRY(os::lock(folder));
//   MORVELLA_TRY(file.close());   // where a failing close (a full disk) must be seen

#include <utility>

#include "support/result.hpp"

namespace morvella::os {

// The descriptor a process reads its standard input from.
inline constexpr int kStandardInput = 0;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Hands the descriptor over; this owner no longer closes it.
  int release() { return std::exchange(fd_, -1); }
  // Closes it, ignoring the outcome (a descriptor only read from has nothing to lose).
  void reset();
  // Closes it now and reports a failure: a deferred write error may show only here.
  Status close();

 private:
  int fd_ = -1;
};

}  // namespace morvella::os
