#pragma once
// Running another program and waiting for its end. The program gets the argument vector as
// given, never through a shell, and this process's environment; argv[0] is looked up in the
// search path when it holds no slash.
//
//   const os::ProcessEnd end = MORVELLA_TRY(os::run_and_wait({"touch", path}));
//   if (!end.succeeded()) ...

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvella::os {

struct ProcessEnd {
  bool exited = false;  // false: ended by a signal
  int exit_status = 0;  // when it exited
  bool succeeded() const { return exited && exit_status == 0; }
};

// The program shares this process's standard input, output and error.
Result<ProcessEnd> run_and_wait(const std::vector<std::string>& argv);

// The program's standard input is the pieces of `input` in order, then its end; its output and
// error are this process's. The input is written before the wait: a program that reads all of
// it before it does anything else never waits on this side, however large the input. A program
// that ends without reading everything is no failure here (nor a SIGPIPE).
Result<ProcessEnd> run_with_input(const std::vector<std::string>& argv,
                                  const std::vector<std::span<const std::uint8_t>>& input);

}  // namespace morvella::os
