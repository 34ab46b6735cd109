#pragma once
// The privileged runner of this backend: the program runs as `pkexec PROGRAM ARGS...`; pkexec
// asks the desktop's polkit agent for an administrator's password in a dialog (or lets a polkit
// rule decide). The caller waits (on its worker thread) until the dialog is answered and the
// program has ended.
//
//   PkexecRunner runner;
//   Status done = runner.run({"/opt/morvella/morvella-install-helper"}, pieces);

#include <string>

#include "native/privileged_runner.hpp"

namespace morvella::backend_gtk {

class PkexecRunner final : public native::PrivilegedRunner {
 public:
  // `program` is found through the search path; tests pass a stand-in.
  explicit PkexecRunner(std::string program = "pkexec") : program_(std::move(program)) {}

  // Fails with "Failed to move the new app into place" when pkexec cannot start, the user
  // cancels or is refused (pkexec exits with 126 or 127), or the program fails.
  Status run(const std::vector<std::string>& argv,
             const std::vector<std::span<const std::uint8_t>>& input) override;

 private:
  std::string program_;
};

}  // namespace morvella::backend_gtk
