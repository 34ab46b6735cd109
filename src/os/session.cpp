#include "os/session.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support/os_error.hpp"

namespace morvella::os {

void fill_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    // open() answers the lowest free descriptor, which is `fd` itself when it was closed.
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) (void)::open("/dev/null", O_RDWR);
  }
}

void ignore_terminal_signals() {
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGHUP}) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigemptyset(&ignore.sa_mask);
    (void)::sigaction(signal, &ignore, nullptr);
  }
}

Result<std::optional<ProcessEnd>> start_own_session() {
  if (::setsid() >= 0) return std::optional<ProcessEnd>();
  if (errno != EPERM) return os_failure(errno);
  // Whoever started this process may have left SIGCHLD ignored, which would take the child's
  // end away from the wait below.
  struct sigaction by_default {};
  by_default.sa_handler = SIG_DFL;
  ::sigemptyset(&by_default.sa_mask);
  (void)::sigaction(SIGCHLD, &by_default, nullptr);
  const pid_t child = ::fork();
  if (child < 0) return os_failure(errno);
  if (child == 0) {
    if (::setsid() < 0) ::_exit(1);  // cannot happen: a new process leads no group
    return std::optional<ProcessEnd>();
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return os_failure(errno);
  }
  if (!WIFEXITED(status)) return std::optional<ProcessEnd>(ProcessEnd{});
  return std::optional<ProcessEnd>(ProcessEnd{true, WEXITSTATUS(status)});
}

}  // namespace morvella::os
