/*
 * Starts a program with its output on a pipe, reads that pipe to its end, then waits for the
 * program. Reading comes before waiting because a program blocked on a full pipe would never exit.
 */
#include "os/process_output.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/fd.hpp"
#include "os/io.hpp"
#include "support/os_error.hpp"

extern char** environ;

namespace morvella::os {

Result<ProcessOutput> run_for_output(const std::vector<std::string>& argv) {
  if (argv.empty()) return os_failure(EINVAL);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return os_failure(errno);
  Fd reader(ends[0]);
  Fd writer(ends[1]);
  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writer.get(), STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers lead into `argv`, which outlives the spawn; the cast only fits the C signature.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  writer.reset();  // the output ends when the program's copy closes
  // posix_spawnp returns its error number instead of setting errno.
  if (error != 0) return os_failure(error);

  Result<std::string> output = read_all(reader);
  reader.reset();  // a program still writing gets EPIPE instead of waiting on a full pipe
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  // Reported only after the wait, so a failed read leaves no zombie behind.
  if (!output) return output.error();
  ProcessOutput done;
  done.output = std::move(*output);
  if (WIFEXITED(status)) done.end = ProcessEnd{true, WEXITSTATUS(status)};
  return done;
}

}  // namespace morvella::os
