#pragma once
// Runs one shell command with more privileges than this process has, after asking the user
// (an administrator password prompt). The updater uses it when the installed application cannot
// be moved by the running user.
//
//   Status done = runner.run("rm -rf '/opt/app' && mv -f '/tmp/new' '/opt/app'");

#include <string>

#include "support/result.hpp"

namespace morvella::native {

class PrivilegedRunner {
 public:
  virtual ~PrivilegedRunner() = default;
  // Runs `shell_command` with /bin/sh; fails when the user refuses, cancels, or the command
  // exits with a status other than 0.
  virtual Status run(const std::string& shell_command) = 0;
};

}  // namespace morvella::native
