#include "support/os_error.hpp"

#include <string.h>

namespace morvella {

std::string os_error(int error_number) {
  // strerror_r, not strerror: failures are also built on worker threads. This is the GNU form,
  // which returns the message (possibly a static text rather than `buffer`).
  char buffer[256];
  const char* message = strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

Error os_failure(int error_number) { return Error{os_error(error_number), error_number}; }

Error os_failure(std::string_view context, int error_number) {
  return in_context(context, os_failure(error_number));
}

}  // namespace morvella
