// Installing processes killed with SIGKILL at random moments: after every kill the install
// location holds a complete application, old or new. Prints the tries and their outcomes:
//
//   figure install_sigkill_tries = N
//   figure install_sigkill_old = N          (killed before the swap)
//   figure install_sigkill_new = N          (killed after it, or finished)
//   figure install_sigkill_broken = 0       (anything else: must stay 0)
//   figure install_sigkill_leftovers = N    (tries that left a temporary directory behind; the
//                                            next installation removes it)
//
// and the same figures for the install helper run as root (install_helper_sigkill_…), whose
// application must also stay root's throughout.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "update/helper/helper_fixtures.hpp"
#include "update/helper/install_helper.hpp"
#include "update/helper/release_identity.hpp"
#include "update/install/staging_directory.hpp"
#include "update/installer.hpp"
#include "update/testing/install_fixtures.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;
using namespace morvella::update::testing;  // NOLINT

constexpr int kTries = 120;
constexpr int kFiles = 150;

class NoPrompt final : public native::PrivilegedRunner {
 public:
  Status run(const std::vector<std::string>&,
             const std::vector<std::span<const std::uint8_t>>&) override {
    return fail("no prompt in this test");
  }
};

pid_t start_install(const std::vector<std::uint8_t>& archive, const fs::path& target) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    NoPrompt runner;
    ::_exit(install_archive(archive, target, runner) ? 0 : 1);
  }
  return pid;
}

// As root the tries run on a tmpfs of this process's own: an installation flushes its file
// system before the swap, and on a shared disk that waits for everybody's writes.
bool mount_private_tmpfs(const fs::path& at) {
  if (::geteuid() != 0) return false;
  fs::create_directories(at);
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=256m") == 0;
}

// What the kills left, printed as figures under `name` and checked: never a broken application,
// and kills that fell both before and after the swap.
void report_kills(const char* name, int old_version, int new_version, int broken, int leftovers,
                  const char* run, int files, std::chrono::microseconds span) {
  std::printf("figure %s_tries = %d\n", name, old_version + new_version + broken);
  std::printf("figure %s_old = %d\n", name, old_version);
  std::printf("figure %s_new = %d\n", name, new_version);
  std::printf("figure %s_broken = %d\n", name, broken);
  std::printf("figure %s_leftovers = %d\n", name, leftovers);
  std::printf("(the quickest undisturbed %s of %d files: %ld us)\n", run, files,
              static_cast<long>(span.count()));
  EXPECT_EQ(broken, 0);
  EXPECT_GT(old_version, 0);
  EXPECT_GT(new_version, 0);
}

TEST(InstallSigkill, TheInstallLocationAlwaysHoldsACompleteApplication) {
  ScratchDirectory scratch;
  const fs::path base = scratch.path() / "fs";
  const bool on_tmpfs = mount_private_tmpfs(base);
  std::printf("(tries on %s)\n", on_tmpfs ? "a private tmpfs" : "the scratch directory's disk");
  struct Unmount {
    fs::path at;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{base, on_tmpfs};
  const fs::path temp = base / "tmp";
  const fs::path apps = base / "Applications";
  const fs::path target = apps / "Morvella.app";
  fs::create_directories(temp);
  fs::create_directories(apps);
  // The next test makes its scratch directory in the usual place, after this one's is gone.
  struct RestoreTmpdir {
    std::optional<std::string> saved;
    ~RestoreTmpdir() {
      if (saved) {
        ::setenv("TMPDIR", saved->c_str(), 1);
      } else {
        ::unsetenv("TMPDIR");
      }
    }
  } restore{::getenv("TMPDIR") ? std::optional<std::string>(::getenv("TMPDIR")) : std::nullopt};
  ::setenv("TMPDIR", temp.c_str(), 1);
  write_app(target, "a", kFiles);
  const std::vector<std::uint8_t> archives[2] = {app_archive("App.app", "a", kFiles),
                                                 app_archive("App.app", "b", kFiles)};

  // The quickest of three undisturbed installations gives the time span the kills are spread
  // over.
  auto span = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(start_install(archives[i % 2 == 0 ? 1 : 0], target), &status, 0);
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(app_version(target, kFiles), "b");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> delay(0, span.count() * 12 / 10);
  int old_version = 0, new_version = 0, broken = 0, leftovers = 0;
  std::string current = "b";
  for (int i = 0; i < kTries; ++i) {
    const std::string next = current == "a" ? "b" : "a";
    const pid_t pid = start_install(archives[next == "a" ? 0 : 1], target);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const std::string found = app_version(target, kFiles);
    if (found == current) {
      ++old_version;
    } else if (found == next) {
      ++new_version;
      current = next;
    } else {
      ++broken;
      ADD_FAILURE() << "try " << i << ": the install location holds " << found;
      break;
    }
    const std::vector<std::string> left =
        staging_leftovers(temp).size() + staging_leftovers(apps).size() > 0
            ? std::vector<std::string>{"some"}
            : std::vector<std::string>{};
    if (!left.empty()) ++leftovers;
  }
  // One more installation, left to finish: nothing of the killed ones remains.
  int status = 0;
  ::waitpid(start_install(archives[current == "a" ? 1 : 0], target), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(staging_leftovers(temp).size() + staging_leftovers(apps).size(), 0u);
  report_kills("install_sigkill", old_version, new_version, broken, leftovers, "installation",
               kFiles, span);
}

// The install helper killed at random moments, as root: every kill leaves a complete application
// owned by root, and the next run removes the staging folder a killed one left.
TEST(InstallSigkill, TheHelperAlwaysLeavesACompleteRootOwnedApplication) {
  if (::geteuid() != 0) GTEST_SKIP() << "the install helper runs as root";
  ScratchDirectory scratch;
  ::chmod(scratch.path().c_str(), 0755);
  const fs::path base = scratch.path() / "fs";
  const bool on_tmpfs = mount_private_tmpfs(base);
  std::printf("(helper tries on %s)\n",
              on_tmpfs ? "a private tmpfs" : "the scratch directory's disk");
  struct Unmount {
    fs::path at;
    bool mounted;
    ~Unmount() {
      if (mounted) ::umount2(at.c_str(), MNT_DETACH);
    }
  } unmount{base, on_tmpfs};
  ::chmod(base.c_str(), 0755);
  const fs::path apps = base / "opt";
  const fs::path target = apps / "morvella";
  fs::create_directories(apps);
  ::chmod(apps.c_str(), 0755);
  const testing::TestSigner signer = testing::TestSigner::generate();
  helper::write_helper_app(target, "a", signer.public_key_text(), kFiles);
  // The two versions take turns, so the helper runs under its name for older releases.
  const fs::path helper_program = target / std::string(helper::kOlderHelperFileName);
  // The requests live outside the folder the helper works in.
  fs::path requests[2];
  for (int i = 0; i < 2; ++i) {
    const std::string version = i == 0 ? "a" : "b";
    const auto archive =
        tar_gz(helper::helper_app_entries("App", version, signer.public_key_text(), kFiles));
    requests[i] = scratch.path() / ("request-" + version);
    std::ofstream(requests[i], std::ios::binary) << helper::helper_request(
        archive, signer.signature_text(std::string_view(
                     reinterpret_cast<const char*>(archive.data()), archive.size())));
  }
  const auto run = [&](int version) {
    return helper::start_helper(helper_program, requests[version]);
  };
  // A complete application, and root's: the top folder and each file the fixture knows.
  const auto installed = [&]() -> std::string {
    std::string found = app_version(target, kFiles);
    struct stat top {
    }, version_file{};
    if (::lstat(target.c_str(), &top) != 0 ||
        ::lstat((target / "VERSION").c_str(), &version_file) != 0 || top.st_uid != 0 ||
        version_file.st_uid != 0) {
      return found + " (not root's)";
    }
    return found;
  };

  auto span = std::chrono::microseconds::max();
  for (int i = 0; i < 3; ++i) {
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    ::waitpid(run(i % 2 == 0 ? 1 : 0), &status, 0);
    span = std::min(span, std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - started));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(installed(), "b");

  // Every other kill falls in the run's second half and after it: the swap and the removal of
  // the previous application come last, after the reading, the check and the unpacking.
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> anywhere(0, span.count() * 12 / 10);
  std::uniform_int_distribution<long> late(span.count() / 2, span.count() * 15 / 10);
  int old_version = 0, new_version = 0, broken = 0, leftovers = 0;
  std::string current = "b";
  for (int i = 0; i < kTries; ++i) {
    const std::string next = current == "a" ? "b" : "a";
    const pid_t pid = run(next == "a" ? 0 : 1);
    std::this_thread::sleep_for(
        std::chrono::microseconds(i % 2 == 0 ? anywhere(random) : late(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    const std::string found = installed();
    if (found == current) {
      ++old_version;
    } else if (found == next) {
      ++new_version;
      current = next;
    } else {
      ++broken;
      ADD_FAILURE() << "try " << i << ": the install location holds " << found;
      break;
    }
    if (!helper::helper_staging_folders(apps).empty()) ++leftovers;
  }
  int status = 0;
  ::waitpid(run(current == "a" ? 1 : 0), &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_TRUE(helper::helper_staging_folders(apps).empty());
  report_kills("install_helper_sigkill", old_version, new_version, broken, leftovers, "helper run",
               kFiles, span);
}

}  // namespace
}  // namespace morvella::update
