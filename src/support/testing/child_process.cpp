/*
 * Starts other processes for tests and brings back what they write. A ChildProcess owns a running
 * program and, if asked, the read end of a pipe on its standard output, and it ends the program
 * when destroyed. The free functions instead run a shell command or a forked copy of the test to
 * its end and return the outcome.
 */
#include "support/testing/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <utility>

extern char** environ;

namespace morvella::testing {

// `argv` needs at least the program name, which is looked up through PATH when it has no slash.
Result<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                         bool capture_stdout) {
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_stdout) {
    // Close-on-exec keeps both original pipe ends out of the started program. The copy that dup2
    // makes on standard output does not carry the flag, so it stays open there.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  ChildProcess child;
  const int rc = posix_spawnp(&child.pid_, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write end, or read_line would never see the output end after the
  // child exits.
  if (capture_stdout) ::close(pipe_fds[1]);
  if (rc != 0) {
    if (capture_stdout) ::close(pipe_fds[0]);
    // A failed spawn leaves the pid unspecified, and the destructor would signal any positive
    // value.
    child.pid_ = -1;
    return fail("could not start " + argv[0]);
  }
  child.stdout_fd_ = capture_stdout ? pipe_fds[0] : -1;
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    // Ends the process held so far before taking over the other; once its pid is overwritten,
    // nothing could reap it.
    stop();
    pid_ = std::exchange(other.pid_, -1);
    stdout_fd_ = std::exchange(other.stdout_fd_, -1);
    buffered_ = std::move(other.buffered_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { stop(); }

// Waits without a time limit, so the child has to end on SIGTERM. Resetting both members makes a
// second call do nothing.
void ChildProcess::stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
}

Result<std::string> ChildProcess::read_line(int timeout_ms) {
  // One deadline covers the whole call, so output arriving in small pieces does not extend the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Checked before the clock, so a line already buffered is returned even with a timeout of 0.
    // Anything after the newline stays for the next call.
    if (auto newline = buffered_.find('\n'); newline != std::string::npos) {
      std::string line = buffered_.substr(0, newline);
      buffered_.erase(0, newline + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (left <= 0 || ::poll(&fd, 1, static_cast<int>(left)) <= 0) return fail("no line in time");
    char buffer[4096];
    const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) return fail("output ended");
    buffered_.append(buffer, static_cast<size_t>(n));
  }
}

Status run_command(const std::string& command) {
  // Braces, so that the errors of every part of a compound command are caught too.
  const std::string full = "{ " + command + "\n} 2>&1";
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return fail("cannot run: " + command);
  std::string output;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The output has been read to its end by now; closing earlier could cut off a command that is
  // still writing.
  if (::pclose(pipe) != 0) return fail(command + " failed: " + output);
  return {};
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// `body` works on a forked copy of memory, so its changes do not reach the caller; only the
// returned text does.
std::string run_in_child(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_ends[0]);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    for (size_t at = 0; at < answer.size();) {
      // A pipe may take only part of a long answer, so the loop goes on from the first unwritten
      // byte.
      const ssize_t n = ::write(pipe_ends[1], answer.data() + at, answer.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  // Reads to the end before waiting: an answer larger than the pipe holds would otherwise leave
  // the child blocked in write and the parent in waitpid.
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) {
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended with status " + std::to_string(status) + " after: " + answer;
  }
  return answer;
}

}  // namespace morvella::testing
