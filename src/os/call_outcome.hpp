#pragma once
// The outcome of a system call that answers 0 on success and -1 with errno set on failure.
//
//   return call_outcome(::mkdir(path.c_str(), 0700));

#include <cerrno>

#include "support/os_error.hpp"
#include "support/result.hpp"

namespace morvella::os {

inline Status call_outcome(int outcome) {
  if (outcome != 0) return os_failure(errno);
  return {};
}

}  // namespace morvella::os
