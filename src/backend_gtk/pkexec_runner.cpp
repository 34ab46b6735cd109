#include "backend_gtk/pkexec_runner.hpp"

#include "os/process.hpp"

namespace morvella::backend_gtk {
namespace {

constexpr const char* kFailed = "Failed to move the new app into place";

}  // namespace

Status PkexecRunner::run(const std::vector<std::string>& argv,
                         const std::vector<std::span<const std::uint8_t>>& input) {
  std::vector<std::string> command{program_};
  command.insert(command.end(), argv.begin(), argv.end());
  // The program reads its whole input before it does anything else, so the input is written
  // while the dialog may still be open.
  const auto end = os::run_with_input(command, input);
  if (!end || !end->succeeded()) return fail(kFailed);
  return {};
}

}  // namespace morvella::backend_gtk
