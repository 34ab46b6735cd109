#pragma once
// The text of an operating-system error, as every failure that comes from the system reads:
// the C library's message for the error number, then " (os error N)". `os_failure` is the one
// way such a failure is made: the text, and the number in `Error::os_error_number`.
//
//   os_error(ENOENT) == "No such file or directory (os error 2)"
//   if (::rename(from, to) != 0) return os_failure(errno);
//   if (error.os_error_number == EACCES) ... ask for more privileges ...

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella {

std::string os_error(int error_number);

Error os_failure(int error_number);
// "CONTEXT: text (os error N)", such as a path followed by what went wrong there.
Error os_failure(std::string_view context, int error_number);

}  // namespace morvella
