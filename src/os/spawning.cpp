/*
 * Starts programs with posix_spawn and collects their end with waitpid. A pid answered by
 * start_program stays in the process table after the program ends until wait_for_end collects it,
 * so the two belong together.
 */
#include "os/spawning.hpp"

#include <sys/wait.h>

#include <cerrno>

#include "support/os_error.hpp"

extern char** environ;

namespace morvella::os {
namespace {

// The pointers lead into `texts`, which must outlive the list unchanged. The null entry at the end
// tells the spawn calls where the list stops.
std::vector<char*> pointers(const std::vector<std::string>& texts) {
  std::vector<char*> list;
  list.reserve(texts.size() + 1);
  for (const std::string& text : texts) list.push_back(const_cast<char*>(text.c_str()));
  list.push_back(nullptr);
  return list;
}

}  // namespace

Result<pid_t> start_program(const std::vector<std::string>& argv, SpawnActions* actions,
                            const std::vector<std::string>* environment) {
  if (argv.empty()) return os_failure(EINVAL);
  if (environment != nullptr && !argv[0].starts_with('/')) return os_failure(EINVAL);
  std::vector<char*> args = pointers(argv);
  posix_spawn_file_actions_t* file_actions = actions != nullptr ? actions->get() : nullptr;
  pid_t pid = 0;
  int error = 0;
  if (environment == nullptr) {
    error = ::posix_spawnp(&pid, args[0], file_actions, nullptr, args.data(), environ);
  } else {
    std::vector<char*> env = pointers(*environment);
    error = ::posix_spawn(&pid, args[0], file_actions, nullptr, args.data(), env.data());
  }
  // The spawn calls return their error number instead of setting errno.
  if (error != 0) return os_failure(error);
  return pid;
}

Result<ProcessEnd> wait_for_end(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  // A program ended by a signal has no exit status to report.
  if (!WIFEXITED(status)) return ProcessEnd{};
  return ProcessEnd{true, WEXITSTATUS(status)};
}

}  // namespace morvella::os
