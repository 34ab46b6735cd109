#include "os/program_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "os/fd.hpp"
#include "os/spawning.hpp"
#include "support/os_error.hpp"

namespace morvella::os {
namespace {

// `output_fd` becomes the program's standard output; `environment` as start_program() takes it.
Result<pid_t> start_with_output(const std::vector<std::string>& argv,
                                const std::vector<std::string>* environment, int output_fd) {
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output_fd, STDOUT_FILENO);
  return start_program(argv, &actions, environment);
}

// Reads to the end of the program's output, keeping at most `max_output` bytes of it.
Result<ProgramOutput> collect_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>* environment,
                                     std::size_t max_output) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return os_failure(errno);
  Fd reading(ends[0]);
  Fd writing(ends[1]);
  const Result<pid_t> pid = start_with_output(argv, environment, writing.get());
  writing.reset();  // the output ends when the program's copy closes
  if (!pid) return pid.error();
  ProgramOutput done;
  int read_error = 0;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_error = errno;
    if (n <= 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (done.output.size() < max_output) {
      done.output.append(buffer, std::min(count, max_output - done.output.size()));
    }
  }
  reading.reset();  // a program still writing gets EPIPE instead of waiting on a full pipe
  done.end = MORVELLA_TRY(wait_for_end(*pid));
  if (read_error != 0) return os_failure(read_error);
  return done;
}

}  // namespace

Result<ProgramOutput> run_for_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment,
                                     std::size_t max_output) {
  return collect_output(argv, &environment, max_output);
}

Result<ProgramOutput> run_for_output_inheriting(const std::vector<std::string>& argv) {
  return collect_output(argv, nullptr, std::numeric_limits<std::size_t>::max());
}

Result<ProcessEnd> run_to_standard_error(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment) {
  return wait_for_end(MORVELLA_TRY(start_with_output(argv, &environment, STDERR_FILENO)));
}

}  // namespace morvella::os
