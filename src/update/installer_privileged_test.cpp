// Installation into a folder only root may write, from a process that has dropped to an
// unprivileged user. Its privileged runner hands the program and its input to this test's own
// root process, which refuses like a cancelled dialog or runs the program for real as pkexec
// would: the install helper shipped in the application (its test variant), whose path holds
// single and double quotation marks.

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
#include "update/helper/helper_fixtures.hpp"
#include "update/helper/install_helper.hpp"
#include "update/installer.hpp"
#include "update/testing/install_fixtures.hpp"
#include "update/testing/test_signer.hpp"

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

bool write_block(int fd, std::string_view bytes) {
  const std::uint64_t size = bytes.size();
  return write_all(fd, &size, sizeof size) && write_all(fd, bytes.data(), bytes.size());
}

bool read_block(int fd, std::string& bytes) {
  std::uint64_t size = 0;
  if (!read_all(fd, &size, sizeof size)) return false;
  bytes.resize(size);
  return read_all(fd, bytes.data(), size);
}

// The unprivileged side: sends the program's path, arguments and input to the root side and
// waits for its outcome.
class RootSideRunner final : public native::PrivilegedRunner {
 public:
  explicit RootSideRunner(int socket) : socket_(socket) {}
  Status run(const std::vector<std::string>& argv,
             const std::vector<std::span<const std::uint8_t>>& input) override {
    std::string joined;
    for (const std::string& arg : argv) joined += arg + '\0';
    std::string bytes;
    for (auto piece : input) bytes.append(piece.begin(), piece.end());
    std::uint8_t status = 1;
    if (!write_block(socket_, joined) || !write_block(socket_, bytes) ||
        !read_all(socket_, &status, 1)) {
      return fail("the root side is gone");
    }
    if (status != 0) return fail("refused or failed");
    return {};
  }

 private:
  int socket_;
};

enum class Prompt { refused, accepted };

// The root side: answers runs until the installing process closes its end. Returns the argument
// lists it was given, one line each, arguments separated by '|'.
std::vector<std::string> serve_runs(int socket, Prompt prompt) {
  std::vector<std::string> runs;
  for (std::string joined, input; read_block(socket, joined) && read_block(socket, input);) {
    std::vector<std::string> argv;
    for (size_t at = 0; at < joined.size();) {
      const size_t end = joined.find('\0', at);
      argv.push_back(joined.substr(at, end - at));
      at = end + 1;
    }
    runs.push_back("");
    for (const std::string& arg : argv) runs.back() += (runs.back().empty() ? "" : "|") + arg;
    std::uint8_t status = 1;
    if (prompt == Prompt::accepted && !argv.empty()) {
      std::vector<std::string> args(argv.begin() + 1, argv.end());
      const helper::HelperOutcome outcome = helper::run_helper(argv.front(), input, args);
      status = static_cast<std::uint8_t>(outcome.status);
    }
    write_all(socket, &status, 1);
  }
  return runs;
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
                   << " and keeps a root side that runs the install helper";
    }
    ::chmod(scratch_.path().c_str(), 0755);
    fs::create_directories(folder());
    ::chmod(folder().c_str(), 0755);  // only root may write here
    fs::create_directories(temp());
    ::chmod(temp().c_str(), 01777);
    fs::create_directories(home());
    ::chown(home().c_str(), kNobody, kNobody);
    ::chmod(home().c_str(), 0700);
    helper::write_helper_app(target(), "v1", signer_.public_key_text());
  }

  fs::path folder() const { return scratch_.path() / "root's \"only\" $(folder)"; }
  fs::path target() const { return folder() / "Mor'vel\"la"; }
  fs::path temp() const { return scratch_.path() / "tmp"; }
  fs::path home() const { return scratch_.path() / "home"; }

  enum class Signature { good, wrong, none };

  // Installs v2 from a child running as nobody, with TMPDIR at `temp_dir` (a private tmpfs
  // when `tmpfs`). Returns "<install outcome> | <version at target> | <leftover count> |
  // <the runs asked for>".
  std::string install_as_nobody(Prompt prompt, bool tmpfs, Signature signature = Signature::good) {
    const std::vector<std::uint8_t> archive =
        tar_gz(helper::helper_app_entries("Update", "v2", signer_.public_key_text()));
    const std::string_view bytes(reinterpret_cast<const char*>(archive.data()), archive.size());
    const std::string signature_text = signature == Signature::good ? signer_.signature_text(bytes)
                                       : signature == Signature::wrong ? signer_.signature_text("x")
                                                                       : "";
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
          ::setenv("HOME", home().c_str(), 1);
          ::unsetenv("XDG_RUNTIME_DIR");
          ::unsetenv("XDG_CACHE_HOME");
          RootSideRunner runner(sockets[1]);
          const Status done = install_archive(archive, target(), runner, signature_text);
          text = done ? "installed" : done.error().message;
        }
        write_all(result_pipe[1], text.data(), text.size());
        ::_exit(0);
      }
      ::close(sockets[1]);
      ::close(result_pipe[1]);
      const std::vector<std::string> runs = serve_runs(sockets[0], prompt);
      std::string text;
      char buffer[512];
      for (ssize_t n; (n = ::read(result_pipe[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, n);
      }
      ::waitpid(installer, nullptr, 0);
      const size_t leftovers = staging_leftovers(temp_dir).size() +
                               staging_leftovers(folder()).size() +
                               helper::helper_staging_folders(folder()).size();
      std::string answer =
          text + " | " + app_version(target()) + " | " + std::to_string(leftovers) + " |";
      for (const std::string& run : runs) answer += " " + run;
      return answer;
    });
  }

  std::string helper_run() const {
    return (target() / std::string(helper::kHelperFileName)).string();
  }

  ScratchDirectory scratch_;
  TestSigner signer_ = TestSigner::generate();
};

TEST_F(PrivilegedInstallTest, ARefusedPromptLeavesThePreviousApplication) {
  EXPECT_EQ(install_as_nobody(Prompt::refused, false),
            "Failed to move the new app into place | v1 | 0 | " + helper_run());
}

TEST_F(PrivilegedInstallTest, AnAcceptedPromptRunsTheHelperThatReplacesTheApplication) {
  EXPECT_EQ(install_as_nobody(Prompt::accepted, false), "installed | v2 | 0 | " + helper_run());
  struct stat info {};
  ASSERT_EQ(::stat((target() / "VERSION").c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
}

// The helper checks the signature itself: one that does not cover the archive fails like a
// refused prompt, and without one nobody is asked at all.
TEST_F(PrivilegedInstallTest, TheHelperRefusesAnArchiveItsSignatureDoesNotCover) {
  EXPECT_EQ(install_as_nobody(Prompt::accepted, false, Signature::wrong),
            "Failed to move the new app into place | v1 | 0 | " + helper_run());
  EXPECT_EQ(install_as_nobody(Prompt::accepted, false, Signature::none),
            "Failed to move the new app into place | v1 | 0 |");
}

// The temporary directory on another file system, and the application's folder refusing a
// staging directory beside it: the helper unpacks beside the application itself.
TEST_F(PrivilegedInstallTest, AnAcceptedPromptReplacesTheApplicationFromAnotherFileSystem) {
  EXPECT_EQ(install_as_nobody(Prompt::accepted, true), "installed | v2 | 0 | " + helper_run());
  EXPECT_EQ(install_as_nobody(Prompt::refused, true),
            "Failed to move the new app into place | v2 | 0 | " + helper_run());
}

}  // namespace
}  // namespace morvella::update
