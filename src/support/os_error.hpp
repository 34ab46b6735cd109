#pragma once
// The text of an operating-system error, as every failure that comes from the system reads:
// the C library's message for the error number, then " (os error N)".
//
//   os_error(ENOENT) == "No such file or directory (os error 2)"
//   if (::rename(from, to) != 0) return fail(os_error(errno));

#include <string>

namespace morvella {

std::string os_error(int error_number);

}  // namespace morvella
