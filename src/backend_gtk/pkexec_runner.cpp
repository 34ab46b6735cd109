#include "backend_gtk/pkexec_runner.hpp"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace morvella::backend_gtk {
namespace {

constexpr const char* kFailed = "Failed to move the new app into place";

// Writes every piece; stops at the first failure (the program ended without reading it all).
// MSG_NOSIGNAL: a reader that is gone must not end this process with SIGPIPE.
void send_all(int socket, const std::vector<std::span<const std::uint8_t>>& input) {
  for (std::span<const std::uint8_t> piece : input) {
    while (!piece.empty()) {
      const ssize_t sent = ::send(socket, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (sent < 0) {
        if (errno == EINTR) continue;
        return;
      }
      piece = piece.subspan(static_cast<std::size_t>(sent));
    }
  }
}

}  // namespace

Status PkexecRunner::run(const std::vector<std::string>& argv,
                         const std::vector<std::span<const std::uint8_t>>& input) {
  // A socket rather than a pipe for the program's standard input, for MSG_NOSIGNAL. Both ends
  // are closed on exec; the child's end becomes its descriptor 0, which dup2 keeps open.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return fail(kFailed);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);

  std::vector<char*> args{program_.data()};
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, program_.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return fail(kFailed);
  }
  // Written here, before waiting: the program reads its whole input before it does anything else
  // and this side reads nothing back, so however large the input, neither side waits on the
  // other. The close is the end of the input.
  send_all(ends[0], input);
  ::close(ends[0]);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(kFailed);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(kFailed);
  return {};
}

}  // namespace morvella::backend_gtk
