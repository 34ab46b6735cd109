#pragma once
// Runs one program with more privileges than this process has, after asking the user (an
// administrator password prompt), with a block of bytes on its standard input. The updater uses
// it when the installed application cannot be moved by the running user: the program is the
// install helper shipped inside the application, and the input its request.
//
//   Status done = runner.run({"/opt/morvella/morvella-install-helper"}, {header, archive, ...});

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvella::native {

class PrivilegedRunner {
 public:
  virtual ~PrivilegedRunner() = default;
  // Runs `argv` (argv[0] an absolute path) and writes the pieces of `input` in order to its
  // standard input, then closes it. Fails when the user refuses or cancels, or the program exits
  // with a status other than 0.
  virtual Status run(const std::vector<std::string>& argv,
                     const std::vector<std::span<const std::uint8_t>>& input) = 0;
};

}  // namespace morvella::native
