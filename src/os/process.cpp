#include "os/process.hpp"

#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "os/fd.hpp"
#include "os/spawning.hpp"
#include "support/os_error.hpp"

namespace morvella::os {
namespace {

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
  return wait_for_end(MORVELLA_TRY(start_program(argv, nullptr, nullptr)));
}

Result<ProcessEnd> run_with_input(const std::vector<std::string>& argv,
                                  const std::vector<std::span<const std::uint8_t>>& input) {
  // A socket rather than a pipe for the program's standard input, for MSG_NOSIGNAL. Both ends
  // are closed on exec; the child's end becomes its descriptor 0, which dup2 keeps open.
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return os_failure(errno);
  Fd ours(ends[0]);
  Fd theirs(ends[1]);
  SpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), STDIN_FILENO);
  const Result<pid_t> pid = start_program(argv, &actions, nullptr);
  theirs.reset();
  if (!pid) return pid.error();
  send_all(ours, input);
  ours.reset();  // the end of the input
  return wait_for_end(*pid);
}

}  // namespace morvella::os
