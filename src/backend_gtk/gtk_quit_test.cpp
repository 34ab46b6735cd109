// The Quit path end to end: SIGTERM, SIGHUP, SIGINT and Control+Q each run the exit steps once,
// with the window still open, and the process ends with status 0.

#include <fcntl.h>
#include <poll.h>

#include "backend_gtk/test_support.hpp"

namespace morvella::backend_gtk::testing {
namespace {

struct Probe {
  pid_t pid = -1;
  int out = -1;
  std::string output;

  Probe() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[1], STDOUT_FILENO);
      close(fds[0]);
      close(fds[1]);
      execl(GTK_QUIT_PROBE, GTK_QUIT_PROBE, nullptr);
      _exit(127);
    }
    close(fds[1]);
    out = fds[0];
  }
  ~Probe() {
    if (out >= 0) close(out);
  }

  // Reads until `text` has appeared or `seconds` have passed.
  bool wait_for(const std::string& text, int seconds = 20) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (output.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{out, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buffer[256];
      ssize_t n = read(out, buffer, sizeof buffer);
      if (n <= 0) return output.find(text) != std::string::npos;
      output.append(buffer, n);
    }
    return true;
  }

  // Waits for the process to end; returns its wait status.
  int finish() {
    wait_for("\x01", 20);  // reads to the end of the output
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
};

void expect_clean_quit(Probe& probe) {
  int status = probe.finish();
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(probe.output, "ready\nwill_terminate 1 window_open=1\n");
}

TEST(GtkQuit, TerminationSignalsRunTheExitStepsOnceAndEndWithStatusZero) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    Probe probe;
    ASSERT_TRUE(probe.wait_for("ready\n"));
    kill(probe.pid, signal_number);
    expect_clean_quit(probe);
  }
}

TEST(GtkQuit, TheQuitAcceleratorEndsWithStatusZeroWithTheWindowOpen) {
  Probe probe;
  ASSERT_TRUE(probe.wait_for("ready\n"));
  shell("xdotool key ctrl+q");
  expect_clean_quit(probe);
}

}  // namespace
}  // namespace morvella::backend_gtk::testing
