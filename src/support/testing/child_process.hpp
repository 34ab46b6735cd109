#pragma once
// Other programs and forked children for tests: servers and tools a test starts and stops by
// their own process id, shell commands whose output names their failure, and bodies run in a
// child so that what they do (dropped privileges, namespaces) never touches the test process.
//
//   auto server = MORVELLA_TRY(testing::ChildProcess::spawn({"python3", "server.py"}, true));
//   const std::string first = MORVELLA_TRY(server.read_line(10000));
//   MORVELLA_TRY(testing::run_command("minisign -G -W -f -p '" + dir + "/k.pub' ..."));

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "support/result.hpp"

namespace morvella::testing {

// A child process, stopped (SIGTERM, then reaped) when the object goes; its standard output can
// be read line by line when captured, and goes to /dev/null otherwise.
class ChildProcess {
 public:
  // argv[0] is looked up in the search path; the child gets this process's environment.
  static Result<ChildProcess> spawn(const std::vector<std::string>& argv, bool capture_stdout);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // The next line of standard output, or an error after `timeout_ms` or at its end.
  Result<std::string> read_line(int timeout_ms);
  void stop();

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::string buffered_;
};

// Runs `command` through the shell; fails with its output (standard error included) when it
// exits with another status than 0.
Status run_command(const std::string& command);
// `text` quoted for the shell as one word.
std::string shell_quote(std::string_view text);

// Runs `body` in a forked child and returns the text it returned, or a description of how the
// child died.
std::string run_in_child(const std::function<std::string()>& body);

}  // namespace morvella::testing
