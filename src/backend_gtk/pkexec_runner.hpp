#pragma once
// The privileged runner of this backend: the command runs as `pkexec /bin/sh -c <command>`;
// pkexec asks the desktop's polkit agent for an administrator's password in a dialog. The caller
// waits (on its worker thread) until the dialog is answered and the command has ended.
//
//   PkexecRunner runner;
//   Status done = runner.run("mv -f '/opt/a' '/opt/b'");  // fails when cancelled

#include <string>

#include "native/privileged_runner.hpp"

namespace morvella::backend_gtk {

class PkexecRunner final : public native::PrivilegedRunner {
 public:
  // `program` is found through the search path; tests pass a stand-in.
  explicit PkexecRunner(std::string program = "pkexec") : program_(std::move(program)) {}

  // Fails with "Failed to move the new app into place" when pkexec cannot start, the user
  // cancels or is refused (pkexec exits with 126 or 127), or the command fails.
  Status run(const std::string& shell_command) override;

 private:
  std::string program_;
};

}  // namespace morvella::backend_gtk
