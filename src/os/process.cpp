#include "os/process.hpp"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "os/fd.hpp"
#include "support/os_error.hpp"

extern char** environ;

namespace morvella::os {
namespace {

// Frees the file actions however spawning ends.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

Result<pid_t> spawn(const std::vector<std::string>& argv, FileActions* actions) {
  if (argv.empty()) return os_failure(EINVAL);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int error = ::posix_spawnp(&pid, args[0], actions != nullptr ? actions->get() : nullptr,
                                   nullptr, args.data(), environ);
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

// Stops at the first failure: the program ended without reading it all. MSG_NOSIGNAL: a reader
// that is gone must not end this process with SIGPIPE.
void send_all(const Fd& socket, const std::vector<std::span<const std::uint8_t>>& input) {
  for (std::span<const std::uint8_t> piece : input) {
    while (!piece.empty()) {
      const ssize_t sent = ::send(socket.get(), piece.data(), piece.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return;
      }
      piece = piece.subspan(static_cast<std::size_t>(sent));
    }
  }
}

}  // namespace

Result<ProcessEnd> run_and_wait(const std::vector<std::string>& argv) {
  return wait_for(MORVELLA_TRY(spawn(argv, nullptr)));
}

Result<ProcessEnd> run_with_input(const std::vector<std::string>& argv,
                                  const std::vector<std::span<const std::uint8_t>>& input) {
  // A socket rather than a pipe for the program's standard input, for MSG_NOSIGNAL. Both ends
  // are closed on exec; the child's end becomes its descriptor 0, which dup2 keeps open.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return os_failure(errno);
  Fd ours(ends[0]);
  Fd theirs(ends[1]);
  FileActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), STDIN_FILENO);
  const Result<pid_t> pid = spawn(argv, &actions);
  theirs.reset();
  if (!pid) return pid.error();
  send_all(ours, input);
  ours.reset();  // the end of the input
  return wait_for(*pid);
}

}  // namespace morvella::os
