#pragma once
// The privileged runner of this backend: the command runs through pkexec, which asks for an
// administrator's password in a polkit dialog.

#include "native/privileged_runner.hpp"

namespace morvella::backend_gtk {

class PkexecRunner final : public native::PrivilegedRunner {
 public:
  Status run(const std::string& shell_command) override;
};

}  // namespace morvella::backend_gtk
