#include "backend_gtk/pkexec_runner.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace morvella::backend_gtk {
namespace {

constexpr const char* kFailed = "Failed to move the new app into place";

}  // namespace

Status PkexecRunner::run(const std::string& shell_command) {
  char* argv[] = {program_.data(), const_cast<char*>("/bin/sh"), const_cast<char*>("-c"),
                  const_cast<char*>(shell_command.c_str()), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, program_.c_str(), nullptr, nullptr, argv, environ) != 0) {
    return fail(kFailed);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(kFailed);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(kFailed);
  return {};
}

}  // namespace morvella::backend_gtk
