// Installation into a folder only root may write, from a process that has dropped to an
// unprivileged user. Its privileged runner hands each command to a helper that stays root (this
// test's own process), which refuses like a cancelled dialog or runs the command for real, so
// the command's quoting meets paths holding single and double quotation marks.

#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>

#include "support/os_error.hpp"
#include "update/installer.hpp"
#include "update/testing/install_fixtures.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;
using namespace morvella::update::testing;  // NOLINT

constexpr uid_t kNobody = 65534;

bool write_all(int fd, const void* data, size_t size) {
  const char* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, void* data, size_t size) {
  char* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n <= 0) return false;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The unprivileged side: sends the command to the root helper and waits for its exit status.
class RootHelperRunner final : public native::PrivilegedRunner {
 public:
  explicit RootHelperRunner(int socket) : socket_(socket) {}
  Status run(const std::string& command) override {
    const auto size = static_cast<std::uint32_t>(command.size());
    std::uint8_t status = 1;
    if (!write_all(socket_, &size, sizeof size) || !write_all(socket_, command.data(), size) ||
        !read_all(socket_, &status, 1)) {
      return fail("the root helper is gone");
    }
    if (status != 0) return fail("refused or failed");
    return {};
  }

 private:
  int socket_;
};

enum class Helper { refuses, accepts };

// The root side: answers commands until the installing process closes its end. Returns the
// commands received.
std::vector<std::string> serve_commands(int socket, Helper helper) {
  std::vector<std::string> received;
  for (std::uint32_t size = 0; read_all(socket, &size, sizeof size);) {
    std::string command(size, '\0');
    if (!read_all(socket, command.data(), size)) break;
    received.push_back(command);
    std::uint8_t status = 1;
    if (helper == Helper::accepts) {
      const pid_t shell = ::fork();
      if (shell == 0) {
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      int wait_status = 0;
      ::waitpid(shell, &wait_status, 0);
      status = WIFEXITED(wait_status) ? static_cast<std::uint8_t>(WEXITSTATUS(wait_status)) : 1;
    }
    write_all(socket, &status, 1);
  }
  return received;
}

std::string mount_private_tmpfs(const fs::path& at) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + os_error(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "private mounts: " + os_error(errno);
  }
  fs::create_directories(at);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64m,mode=1777") != 0) {
    return "tmpfs: " + os_error(errno);
  }
  return "";
}

class PrivilegedInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "needs root: the test drops an installing child to uid " << kNobody
                   << " and keeps a root helper that runs the privileged command";
    }
    ::chmod(scratch_.path().c_str(), 0755);
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);  // only root may write here
    fs::create_directories(temp());
    ::chmod(temp().c_str(), 01777);
    write_app(target(), "v1");
  }

  fs::path folder() const { return scratch_.path() / "root's \"only\" $(folder)"; }
  fs::path target() const { return folder() / "Mor'vel\"la.app"; }
  fs::path temp() const { return scratch_.path() / "tmp"; }

  // Installs v2 from a child running as nobody, with TMPDIR at `temp_dir` (a private tmpfs
  // when `tmpfs`). Returns "<install outcome> <version at target> <leftover count> <commands>".
  std::string install_as_nobody(Helper helper, bool tmpfs) {
    const std::vector<std::uint8_t> archive = app_archive("Update.app", "v2");
    return run_in_child([&]() -> std::string {
      fs::path temp_dir = temp();
      if (tmpfs) {
        temp_dir = scratch_.path() / "tmpfs";
        if (std::string problem = mount_private_tmpfs(temp_dir); !problem.empty()) return problem;
      }
      int sockets[2];
      int result_pipe[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 || ::pipe(result_pipe) != 0) {
        return "socketpair: " + os_error(errno);
      }
      const pid_t installer = ::fork();
      if (installer == 0) {
        ::close(sockets[0]);
        ::close(result_pipe[0]);
        std::string text;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
          text = "dropping privileges: " + os_error(errno);
        } else {
          ::setenv("TMPDIR", temp_dir.c_str(), 1);
          RootHelperRunner runner(sockets[1]);
          const Status done = install_archive(archive, target(), runner);
          text = done ? "installed" : done.error().message;
        }
        write_all(result_pipe[1], text.data(), text.size());
        ::_exit(0);
      }
      ::close(sockets[1]);
      ::close(result_pipe[1]);
      const std::vector<std::string> commands = serve_commands(sockets[0], helper);
      std::string text;
      char buffer[512];
      for (ssize_t n; (n = ::read(result_pipe[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, n);
      }
      ::waitpid(installer, nullptr, 0);
      const size_t leftovers =
          staging_leftovers(temp_dir).size() + staging_leftovers(folder()).size();
      return text + " | " + app_version(target()) + " | " + std::to_string(leftovers) + " | " +
             std::to_string(commands.size());
    });
  }

  ScratchDirectory scratch_;
};

TEST_F(PrivilegedInstallTest, ARefusedPromptLeavesThePreviousApplication) {
  EXPECT_EQ(install_as_nobody(Helper::refuses, false),
            "Failed to move the new app into place | v1 | 0 | 1");
}

TEST_F(PrivilegedInstallTest, AnAcceptedPromptReplacesTheApplication) {
  EXPECT_EQ(install_as_nobody(Helper::accepts, false), "installed | v2 | 0 | 1");
}

// The temporary directory on another file system, and the application's folder refusing a
// staging directory beside it: the privileged command moves the new application across.
TEST_F(PrivilegedInstallTest, AnAcceptedPromptReplacesTheApplicationFromAnotherFileSystem) {
  EXPECT_EQ(install_as_nobody(Helper::accepts, true), "installed | v2 | 0 | 1");
  EXPECT_EQ(install_as_nobody(Helper::refuses, true),
            "Failed to move the new app into place | v2 | 0 | 1");
}

}  // namespace
}  // namespace morvella::update
