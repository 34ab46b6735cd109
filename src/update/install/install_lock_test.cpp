// The installation lock: kept in a folder of this user only, never followed through a link,
// never taken from a file of someone else, and waited for only so long.
#include "update/install/install_lock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Sets an environment variable (or unsets it, for nullopt) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* saved = ::getenv(name)) saved_ = saved;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (saved_) {
      ::setenv(name_, saved_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

TEST(InstallLockFolder, ThePrivateRuntimeFolderElseTheCacheFolder) {
  testing::ScratchDirectory scratch;
  const fs::path cache = scratch.path() / "home" / ".cache-here";
  ScopedEnv cache_home("XDG_CACHE_HOME", cache.string());
  struct Case {
    std::string name;
    mode_t mode;  // of the runtime folder; 0 for a link to a private folder
    bool runtime_used;
  };
  const std::vector<Case> cases = {
      {"private", 0700, true},
      {"readable by others", 0755, false},
      {"shared like /tmp", 01777, false},
      {"a link to a private folder", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path runtime = scratch.path() / ("run-" + std::to_string(&c - cases.data()));
    const fs::path real = runtime.string() + "-real";
    fs::create_directories(c.mode == 0 ? real : runtime);
    if (c.mode == 0) {
      ::chmod(real.c_str(), 0700);
      fs::create_directory_symlink(real, runtime);
    } else {
      ::chmod(runtime.c_str(), c.mode);
    }
    ScopedEnv runtime_dir("XDG_RUNTIME_DIR", runtime.string());
    auto folder = install_lock_folder();
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, c.runtime_used ? runtime : cache);
  }
  ScopedEnv unset("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(*install_lock_folder(), cache);
  EXPECT_TRUE(fs::is_directory(cache));

  // A cache folder that everybody may write to is not this user's own.
  ::chmod(cache.c_str(), 0777);
  auto refused = install_lock_folder();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The folder for the installation lock, " + cache.string() +
                                         ", is not a folder of this user only");
}

// Holds the lock at `file` in a child process until the returned pipe end is closed.
struct HeldElsewhere {
  HeldElsewhere(pid_t child, int release_end) : pid(child), release(release_end) {}
  HeldElsewhere(const HeldElsewhere&) = delete;
  pid_t pid;
  int release;
  ~HeldElsewhere() {
    ::close(release);
    ::waitpid(pid, nullptr, 0);
  }
};

std::unique_ptr<HeldElsewhere> hold_in_child(const fs::path& file) {
  int ready[2], release[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return nullptr;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(release[1]);  // so that the read below ends when the parent closes its end
    auto lock = InstallLock::acquire(file, std::chrono::seconds(5));
    const char answer = lock ? 'y' : 'n';
    (void)::write(ready[1], &answer, 1);
    char ignored;
    (void)::read(release[0], &ignored, 1);  // returns when the parent closes its end
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char answer = 'n';
  (void)::read(ready[0], &answer, 1);
  ::close(ready[0]);
  auto held = std::make_unique<HeldElsewhere>(pid, release[1]);
  return answer == 'y' ? std::move(held) : nullptr;
}

TEST(InstallLock, WaitsForAnotherInstallationOnlySoLong) {
  testing::ScratchDirectory scratch;
  const fs::path file = scratch.path() / "install.lock";
  {
    auto held = hold_in_child(file);
    ASSERT_TRUE(held);
    auto waited = InstallLock::acquire(file, std::chrono::milliseconds(300));
    ASSERT_FALSE(waited);
    EXPECT_EQ(waited.error().message, "Another installation is still running: its lock " +
                                          file.string() +
                                          " was not released within 300 ms; try again later");
  }
  // Released when the holder ends: taken at once.
  auto taken = InstallLock::acquire(file, std::chrono::milliseconds(0));
  EXPECT_TRUE(taken) << taken.error().message;
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(InstallLock, RefusesLinksAndFilesOfOthers) {
  testing::ScratchDirectory scratch;
  const fs::path elsewhere = scratch.path() / "elsewhere";
  std::ofstream(elsewhere) << "someone's file";
  fs::create_symlink(elsewhere, scratch.path() / "link.lock");
  fs::create_symlink(scratch.path() / "missing", scratch.path() / "dangling.lock");
  for (const char* name : {"link.lock", "dangling.lock"}) {
    SCOPED_TRACE(name);
    auto refused = InstallLock::acquire(scratch.path() / name, std::chrono::milliseconds(0));
    ASSERT_FALSE(refused);
    EXPECT_THAT(refused.error().message, HasSubstr("Too many levels of symbolic links"));
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "missing"));

  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user needs root";
  const fs::path foreign = scratch.path() / "foreign.lock";
  std::ofstream(foreign).flush();
  ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  auto refused = InstallLock::acquire(foreign, std::chrono::milliseconds(0));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "The installation lock " + foreign.string() +
                                         " is not a file of this user; remove it and try again");
}

}  // namespace
}  // namespace morvella::update::install
