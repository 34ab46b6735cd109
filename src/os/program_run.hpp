#pragma once
// Running a program for its standard output, never through a shell, with standard input from
// /dev/null.
//
// As root runs one: by its absolute path (no search path), with exactly the environment given
// (nothing of this process's), its output capped.
//
//   const auto fields = MORVELLA_TRY(os::run_for_output(
//       {"/usr/bin/dpkg-deb", "--show", path}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}));
//   if (!fields.end.succeeded()) ...
//
// As a tool run by its own user runs one: argv[0] looked up in the search path when it holds no
// slash, this process's environment, all of the output.
//
//   const auto done = MORVELLA_TRY(os::run_for_output_inheriting({"dpkg-deb", "--field", deb}));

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
// argv[0] not an absolute path: EINVAL.
Result<ProgramOutput> run_for_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment,
                                     std::size_t max_output = std::size_t{1} << 20);

// Its whole standard output is returned; its standard error is this process's.
Result<ProgramOutput> run_for_output_inheriting(const std::vector<std::string>& argv);

// Its standard output and error both go to this process's standard error. Found and started as
// run_for_output() does: absolute path, exactly the environment given.
Result<ProcessEnd> run_to_standard_error(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment);

}  // namespace morvella::os
