#include "os/program_run.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "os/fd.hpp"
#include "support/os_error.hpp"

namespace morvella::os {
namespace {

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

// `output_fd` becomes the program's standard output.
Result<pid_t> spawn(const std::vector<std::string>& argv,
                    const std::vector<std::string>& environment, int output_fd) {
  if (argv.empty() || !argv[0].starts_with('/')) return os_failure(EINVAL);
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), output_fd, STDOUT_FILENO);
  std::vector<char*> args = pointers(argv);
  std::vector<char*> env = pointers(environment);
  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), env.data());
  if (error != 0) return os_failure(error);
  return pid;
}

Result<ProcessEnd> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  if (!WIFEXITED(status)) return ProcessEnd{};
  return ProcessEnd{true, WEXITSTATUS(status)};
}

}  // namespace

Result<ProgramOutput> run_for_output(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& environment,
                                     std::size_t max_output) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return os_failure(errno);
  Fd reading(ends[0]);
  Fd writing(ends[1]);
  const Result<pid_t> pid = spawn(argv, environment, writing.get());
  writing.reset();
  if (!pid) return pid.error();
  ProgramOutput done;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(reading.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (done.output.size() < max_output) {
      done.output.append(buffer, std::min(count, max_output - done.output.size()));
    }
  }
  reading.reset();
  done.end = MORVELLA_TRY(wait_for(*pid));
  return done;
}

Result<ProcessEnd> run_to_standard_error(const std::vector<std::string>& argv,
                                         const std::vector<std::string>& environment) {
  return wait_for(MORVELLA_TRY(spawn(argv, environment, STDERR_FILENO)));
}

}  // namespace morvella::os
