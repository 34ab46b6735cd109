#pragma once
// Running a program as root would: by its absolute path (no search path, no shell), with exactly
// the environment given (nothing of this process's), standard input from /dev/null.
//
//   const auto fields = MORVELLA_TRY(os::run_for_output(
//       {"/usr/bin/dpkg-deb", "--show", path}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
//   if (!fields.end.succeeded()) ...

#include <cstddef>
#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/result.hpp"

namespace morvella::os {

struct ProgramOutput {
  ProcessEnd end;
  std::string output;  // its standard output, up to the cap
};

// Its standard output is returned, at most `max_output` bytes of it (the rest is read and
// dropped, so the program never blocks on a full pipe); its standard error is this process's.
Result<ProgramOutput> run_for_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment,
                                     std::size_t max_output = std::size_t{1} << 20);

// Its standard output and error both go to this process's standard error.
Result<ProcessEnd> run_to_standard_error(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment);

}  // namespace morvella::os
