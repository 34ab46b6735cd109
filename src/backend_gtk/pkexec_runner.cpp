#include "backend_gtk/pkexec_runner.hpp"

namespace morvella::backend_gtk {

Status PkexecRunner::run(const std::string&) {
  return fail("the privileged runner is not built yet");
}

}  // namespace morvella::backend_gtk
