#pragma once
// Running another program for what it prints: its standard output is collected, its standard
// error stays this process's, its standard input is empty. No shell; argv[0] is looked up in
// the search path when it holds no slash.
//
//   const os::ProcessOutput done = MORVELLA_TRY(os::run_for_output({"dpkg-deb", "--field", deb}));
//   if (done.end.succeeded()) use(done.output);

#include <string>
#include <vector>

#include "os/process.hpp"
#include "support/result.hpp"

namespace morvella::os {

struct ProcessOutput {
  ProcessEnd end;
  std::string output;
};

Result<ProcessOutput> run_for_output(const std::vector<std::string>& argv);

}  // namespace morvella::os
