// Installation of an update archive over a fake application in a scratch folder: the formats,
// what is kept of each entry, and every refusal ending with the previous application complete
// and no temporary directory left.

#include "update/installer.hpp"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "support/os_error.hpp"
#include "update/helper/install_helper.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/extract.hpp"
#include "update/install/install_lock.hpp"
#include "update/install/staging_directory.hpp"
#include "update/testing/install_fixtures.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;
using namespace ::testing;                  // NOLINT
using namespace morvella::update::testing;  // NOLINT

// Refuses like a user who cancels the password prompt, and counts the requests.
class CountingRunner final : public native::PrivilegedRunner {
 public:
  Status run(const std::vector<std::string>& argv,
             const std::vector<std::span<const std::uint8_t>>&) override {
    commands.push_back(argv.front());
    return fail("cancelled");
  }
  std::vector<std::string> commands;
};

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(temp());
    fs::create_directories(apps());
    fs::create_directories(outside());
    fs::create_directories(runtime());
    ::chmod(runtime().c_str(), 0700);
    std::ofstream(outside() / "victim") << "untouched";
    set_env("TMPDIR", temp());
    // The installation lock goes into this user's runtime folder, here a private one of the test.
    set_env("XDG_RUNTIME_DIR", runtime());
    set_env("XDG_CACHE_HOME", scratch_.path() / "cache");
    write_app(target(), "v1");
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set_env(const std::string& name, const fs::path& value) {
    const char* saved = ::getenv(name.c_str());
    saved_env_.emplace_back(name, saved ? std::optional<std::string>(saved) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  fs::path temp() const { return scratch_.path() / "tmp"; }
  fs::path apps() const { return scratch_.path() / "Applications"; }
  fs::path target() const { return apps() / "Morvella.app"; }
  fs::path outside() const { return scratch_.path() / "outside"; }
  fs::path runtime() const { return scratch_.path() / "run"; }

  Status install(const std::vector<std::uint8_t>& archive) {
    return install_archive(archive, target(), runner_);
  }

  // What every installation leaves: no temporary directory, nothing new outside, no prompt.
  void expect_clean() {
    EXPECT_THAT(staging_leftovers(temp()), IsEmpty());
    EXPECT_THAT(staging_leftovers(apps()), IsEmpty());
    std::vector<std::string> outside_names;
    for (const auto& entry : fs::directory_iterator(outside())) {
      outside_names.push_back(entry.path().filename().string());
    }
    EXPECT_THAT(outside_names, ElementsAre("victim"));
    std::ifstream victim(outside() / "victim");
    std::string content;
    std::getline(victim, content);
    EXPECT_EQ(content, "untouched");
    EXPECT_THAT(runner_.commands, IsEmpty());
  }

  std::string outside_refusal_prefix() const {
    return "trying to unpack outside of destination path: " + fs::canonical(temp()).string() +
           "/host_updated_app";
  }

  ScratchDirectory scratch_;
  CountingRunner runner_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

time_t mtime_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mtim.tv_sec;
}

class InstallFormatTest : public InstallTest, public WithParamInterface<TarFormat> {};

// Every header kind unpacks the same application: the archive's top directory has another name
// than the installed one, and lands under the installed name.
TEST_P(InstallFormatTest, ReplacesTheApplicationKeepingModesTimesAndLinks) {
  std::vector<ArchiveEntry> entries = app_entries("Other.app", "v2");
  const std::string long_dir = "Other.app/Contents/Resources/" + std::string(60, 'd') + "/";
  entries.push_back(directory_entry(long_dir));
  entries.push_back(file_entry(long_dir + std::string(60, 'f'), "deep"));
  entries.push_back(file_entry("Other.app/Contents/MacOS/setuid", "x", 04755));
  entries.push_back(file_entry("Other.app/Contents/private", "x", 0600));
  entries.push_back(file_entry("Other.app/Contents/Resources/caf\u00e9 \u65e5\u672c.txt", "utf8"));
  entries.push_back(symlink_entry("Other.app/Contents/Current", "MacOS"));
  entries.push_back(hard_link_entry("Other.app/Contents/MacOS/alias", "Other.app/VERSION"));
  entries.push_back(directory_entry("Other.app/Contents/Locked/", 0555));
  entries.push_back(file_entry("Other.app/Contents/Locked/inside", "x", 0444));
  entries.front().mode = 0750;
  for (ArchiveEntry& entry : entries) entry.mtime = 1'500'000'000;

  ASSERT_TRUE(install(tar_gz(entries, GetParam())));

  EXPECT_EQ(app_version(target()), "v2");
  EXPECT_FALSE(fs::exists(apps() / "Other.app"));
  EXPECT_EQ(mode_of(target()), 0750u);
  EXPECT_EQ(mode_of(target() / "Contents/MacOS/setuid"), 0755u);
  EXPECT_EQ(mode_of(target() / "Contents/private"), 0600u);
  EXPECT_TRUE(fs::exists(target() / "Contents/Resources/caf\u00e9 \u65e5\u672c.txt"));
  EXPECT_EQ(mode_of(target() / "Contents/Locked"), 0555u);
  EXPECT_EQ(mode_of(target() / "Contents/Locked/inside"), 0444u);
  EXPECT_EQ(mtime_of(target() / "Contents/Locked"), 1'500'000'000);
  EXPECT_EQ(mtime_of(target() / "Contents/private"), 1'500'000'000);
  EXPECT_EQ(fs::read_symlink(target() / "Contents/Current"), "MacOS");
  EXPECT_TRUE(fs::equivalent(target() / "Contents/MacOS/alias", target() / "VERSION"));
  std::ifstream deep(target() / "Contents/Resources" / std::string(60, 'd') / std::string(60, 'f'));
  std::string content;
  std::getline(deep, content);
  EXPECT_EQ(content, "deep");
  // `touch` refreshed the application's own date after the stored one was applied.
  EXPECT_GT(mtime_of(target()), 1'500'000'000);
  expect_clean();
}

INSTANTIATE_TEST_SUITE_P(Formats, InstallFormatTest,
                         Values(TarFormat::ustar, TarFormat::gnu, TarFormat::pax));

TEST(PathBelowTopDirectory, DropsTheFirstComponentAndRefusesClimbing) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"App.app/Contents/Info.plist", "Contents/Info.plist"},
      {"App.app/", ""},
      {"App.app", ""},
      {"./App.app/a//b/./c", "App.app/a/b/c"},
      {"/App.app/a", "App.app/a"},
      {"App.app/a/../b", std::nullopt},
      {"App.app/..", std::nullopt},
      {"../x", "x"},
      {"App.app/a..b/..c", "a..b/..c"},
  };
  for (const auto& [stored, expected] : cases) {
    EXPECT_EQ(install::path_below_top_directory(stored), expected) << stored;
  }
}

TEST(StagingDirectoryNames, PrefixThenSixLettersOrDigits) {
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = install::random_directory_name(install::kExtractionPrefix);
    EXPECT_THAT(name, MatchesRegex("host_updated_app[A-Za-z0-9]{6}"));
    names.insert(name);
  }
  EXPECT_GT(names.size(), 195u);
}

std::vector<std::uint8_t> damaged(std::vector<std::uint8_t> bytes) {
  for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i) bytes[i] ^= 0x5a;
  return bytes;
}

// The first deflate block claims the reserved block type (the header has no optional fields, so
// the deflate data starts at byte 10).
std::vector<std::uint8_t> damaged_block_type(std::vector<std::uint8_t> bytes) {
  EXPECT_EQ(bytes[3], 0);
  bytes[10] |= 0x06;
  return bytes;
}

// The stored CRC-32 is the first of the last eight bytes: the content is intact, only the check
// can tell.
std::vector<std::uint8_t> damaged_checksum(std::vector<std::uint8_t> bytes) {
  bytes[bytes.size() - 8] ^= 0x01;
  return bytes;
}

// `printf 'not a tar archive, only text\n' | gzip -9n`
std::vector<std::uint8_t> gzip_of_text() {
  const std::string text(2000, 'x');
  std::vector<std::uint8_t> out(compressBound(text.size()) + 32);
  z_stream zlib{};
  deflateInit2(&zlib, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  zlib.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zlib.avail_in = static_cast<uInt>(text.size());
  zlib.next_out = out.data();
  zlib.avail_out = static_cast<uInt>(out.size());
  deflate(&zlib, Z_FINISH);
  out.resize(zlib.total_out);
  deflateEnd(&zlib);
  return out;
}

std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes) {
  bytes.resize(bytes.size() * 6 / 10);
  return bytes;
}

std::vector<std::uint8_t> with_app(std::vector<ArchiveEntry> hostile) {
  std::vector<ArchiveEntry> entries = app_entries("App.app", "v2");
  entries.insert(entries.begin() + 1, hostile.begin(), hostile.end());
  return tar_gz(entries);
}

// Archives that must not be installed. Each leaves the previous application complete, nothing
// written outside and no temporary directory.
// A package is the package manager's to install: it goes to the install helper even where this
// user may replace the folder, and nothing of it is unpacked or moved here.
TEST_F(InstallTest, APackageGoesToTheHelperWhoeverMayWriteTheFolder) {
  const fs::path helper = target() / std::string(helper::kHelperFileName);
  std::ofstream(helper) << "#!/bin/sh\n";
  fs::permissions(helper, fs::perms::owner_all);
  const std::string deb = "!<arch>\ndebian-binary   1766000000  0     0     100644  4         `\n";
  const std::vector<std::uint8_t> package(deb.begin(), deb.end());
  const Status done = install_archive(package, target(), runner_, "c2lnbmF0dXJl");
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "Failed to move the new app into place");  // the runner refused
  EXPECT_THAT(runner_.commands, ElementsAre(helper.string()));
  EXPECT_EQ(app_version(target()), "v1");
  EXPECT_THAT(staging_leftovers(temp()), IsEmpty());
  EXPECT_THAT(staging_leftovers(apps()), IsEmpty());
}

TEST_F(InstallTest, RefusedArchivesLeaveThePreviousApplication) {
  const std::string out = outside().string();
  enum Match { exact, prefix, reader, damage };
  struct Case {
    std::string name;
    std::vector<std::uint8_t> archive;
    Match match;
    std::string text;
  };
  const std::vector<std::uint8_t> good = app_archive("App.app", "v2", 200);
  std::vector<std::uint8_t> bad_method = good;
  bad_method[2] = 7;  // a gzip header naming an unknown compression method
  const std::vector<Case> cases = {
      {"not gzip", {'n', 'o', 't', ' ', 'g', 'z'}, exact, "invalid gzip header"},
      {"unknown gzip method", bad_method, exact, "invalid gzip header"},
      {"damaged deflate block type", damaged_block_type(good), exact, "corrupt deflate stream"},
      {"damaged data", damaged(good), damage, ""},
      {"damaged checksum", damaged_checksum(good), exact,
       "corrupt gzip stream does not have a matching checksum"},
      {"truncated", truncated(good), exact, "unexpected end of gzip stream"},
      {"gzip of something else than tar", gzip_of_text(), reader, ""},
      {"absolute symbolic link, then through it",
       with_app({symlink_entry("App.app/link", out), file_entry("App.app/link/evil", "x")}), prefix,
       outside_refusal_prefix()},
      {"relative symbolic link, then a directory through it",
       with_app({symlink_entry("App.app/up", "../../outside"), directory_entry("App.app/up/sub/"),
                 file_entry("App.app/up/sub/evil", "x")}),
       prefix, outside_refusal_prefix()},
      {"link chain through a hard link to a symbolic link",
       with_app({symlink_entry("App.app/l", out), hard_link_entry("App.app/h", "App.app/l"),
                 file_entry("App.app/h/evil", "x")}),
       prefix, outside_refusal_prefix()},
      {"hard link climbing out",
       with_app({hard_link_entry("App.app/h", "App.app/../../outside/victim")}), prefix,
       outside_refusal_prefix()},
      {"hard link through a symbolic link",
       with_app(
           {symlink_entry("App.app/d", out), hard_link_entry("App.app/h", "App.app/d/victim")}),
       prefix, outside_refusal_prefix()},
      {"file below a file",
       with_app({file_entry("App.app/blocker", "x"), file_entry("App.app/blocker/x", "x")}), exact,
       "File exists (os error 17)"},
      {"top-level entry is a file", tar_gz({file_entry("App.app", "x")}), prefix,
       "failed to unpack `App.app` into `" + fs::canonical(temp()).string() + "/host_updated_app"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status done = install(c.archive);
    EXPECT_EQ(app_version(target()), "v1");
    expect_clean();
    if (done) {
      ADD_FAILURE() << "installed";
      write_app(target(), "v1");
      continue;
    }
    const std::string& text = done.error().message;
    switch (c.match) {
      case exact:
        EXPECT_EQ(text, c.text);
        break;
      case prefix:
        EXPECT_THAT(text, StartsWith(c.text));
        EXPECT_EQ(text.size(), c.text.size() + (c.text.ends_with("_app") ? 6 : 0) +
                                   (c.text.starts_with("failed") ? 1 : 0));
        break;
      case damage:
        EXPECT_THAT(text, AnyOf("corrupt deflate stream",
                                "corrupt gzip stream does not have a matching checksum"));
        break;
      case reader:
        EXPECT_THAT(text, Not(IsEmpty()));
        EXPECT_THAT(text, Not(StartsWith("failed to unpack")));
        EXPECT_THAT(text, Not(HasSubstr("INTERNAL ERROR")));
        break;
    }
  }
}

// An entry climbing with ".." after the top directory is skipped; the rest installs.
TEST_F(InstallTest, ClimbingEntriesAreSkipped) {
  ASSERT_TRUE(install(with_app({file_entry("App.app/../../outside/evil", "x"),
                                file_entry("App.app/Contents/../../../outside/evil2", "x")})));
  EXPECT_EQ(app_version(target()), "v2");
  expect_clean();
}

// Installations from several threads of one process take turns; each finds a complete
// application and leaves one.
TEST_F(InstallTest, ConcurrentInstallationsTakeTurns) {
  const std::vector<std::uint8_t> v2 = app_archive("App.app", "v2");
  const std::vector<std::uint8_t> v3 = app_archive("App.app", "v3");
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      CountingRunner runner;
      for (int i = 0; i < 5; ++i) {
        if (!install_archive(t % 2 ? v2 : v3, target(), runner)) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_THAT(app_version(target()), AnyOf("v2", "v3"));
  expect_clean();
}

// The install location is replaced as a whole, so a folder without the application marker is
// never taken for one: a program copied onto a desktop would otherwise take the desktop with it.
TEST_F(InstallTest, AFolderThatIsNotAnApplicationIsNeverReplaced) {
  const fs::path desktop = apps() / "Desktop";
  const fs::path marker = desktop / std::string(install::kAppMarkerName);
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"no marker", [] {}},
      {"the marker is a link to a file", [&] { fs::create_symlink(target() / "VERSION", marker); }},
      {"the marker is a folder", [&] { fs::create_directory(marker); }},
  };
  for (const auto& [name, make_marker] : cases) {
    SCOPED_TRACE(name);
    fs::create_directories(desktop);
    std::ofstream(desktop / "morvella") << "program";
    std::ofstream(desktop / "tax return.pdf") << "keep me";
    make_marker();

    const Status done = install_archive(app_archive("App.app", "v2"), desktop, runner_);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message,
              "Not installed: " + desktop.string() +
                  " is not an application folder (it has no .morvella-application file at its "
                  "top), and the updater replaces only a whole application folder");
    std::ifstream kept(desktop / "tax return.pdf");
    std::string content;
    std::getline(kept, content);
    EXPECT_EQ(content, "keep me");
    EXPECT_FALSE(fs::exists(desktop / "VERSION"));
    expect_clean();
    fs::remove_all(desktop);
  }
}

// Nobody else can make this user wait: locks another user holds on the shared temporary folder,
// on the application's folder, or on a lock file of theirs in a shared runtime folder, are not
// this user's installation lock.
TEST_F(InstallTest, LocksOfOthersInSharedFoldersDoNotDelayAnInstallation) {
  const bool root = ::geteuid() == 0;
  const fs::path foreign = temp() / std::string(install::kInstallLockName);
  if (root) {
    // A shared runtime folder (as /tmp is): not private, so the lock goes to the cache folder.
    ::chmod(temp().c_str(), 01777);
    set_env("XDG_RUNTIME_DIR", temp());
    std::ofstream(foreign).flush();
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
  }
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::close(release[1]);  // so that the read below ends when the parent closes its end
    for (const fs::path& held : {temp(), apps(), foreign}) {
      const int fd = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::flock(fd, LOCK_EX);
    }
    (void)::write(ready[1], "y", 1);
    char ignored;
    (void)::read(release[0], &ignored, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);

  const auto started = std::chrono::steady_clock::now();
  const Status done = install(app_archive("App.app", "v2"));
  const auto took = std::chrono::steady_clock::now() - started;
  ::close(release[1]);
  ::waitpid(holder, nullptr, 0);
  ::close(ready[0]);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_LT(took, install::kInstallLockWait);
  EXPECT_EQ(app_version(target()), "v2");
  if (root) {
    EXPECT_TRUE(fs::exists(scratch_.path() / "cache" / install::kInstallLockName));
  }
}

TEST_F(InstallTest, AMissingInstallLocationIsAnOperatingSystemError) {
  fs::remove_all(target());
  const Status done = install(app_archive("App.app", "v2"));
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().message, "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(target()));
  expect_clean();
}

// Gives this (child) process mounts of its own and mounts a tmpfs of `size` at `at`; an empty
// text on success.
std::string mount_private_tmpfs(const fs::path& at, const std::string& size) {
  if (::unshare(CLONE_NEWNS) != 0) return "unshare: " + os_error(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return "private mounts: " + os_error(errno);
  }
  fs::create_directories(at);
  const std::string options = "size=" + size;
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return "tmpfs: " + os_error(errno);
  }
  return "";
}

// A temporary directory on another file system than the application (a tmpfs /tmp) cannot be
// renamed into place: the installation stages beside the application instead.
TEST_F(InstallTest, StagesBesideTheApplicationWhenTheTemporaryDirectoryIsAnotherFileSystem) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string outcome = run_in_child([&]() -> std::string {
    const fs::path tmpfs = scratch_.path() / "tmpfs";
    if (std::string problem = mount_private_tmpfs(tmpfs, "64m"); !problem.empty()) return problem;
    ::setenv("TMPDIR", tmpfs.c_str(), 1);
    const Status done = install(app_archive("App.app", "v2"));
    return (done ? "installed" : done.error().message) + " " + app_version(target()) + " " +
           std::to_string(staging_leftovers(tmpfs).size() + staging_leftovers(apps()).size());
  });
  EXPECT_EQ(outcome, "installed v2 0");
}

// A full disk while unpacking: the failing entry is named, the previous application stays.
TEST_F(InstallTest, AnEntryThatCannotBeWrittenLeavesThePreviousApplication) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string outcome = run_in_child([&]() -> std::string {
    const fs::path small = scratch_.path() / "small";
    if (std::string problem = mount_private_tmpfs(small, "512k"); !problem.empty()) return problem;
    fs::create_directories(small / "tmp");
    ::setenv("TMPDIR", (small / "tmp").c_str(), 1);
    const fs::path app = small / "Morvella.app";
    write_app(app, "v1");
    std::vector<ArchiveEntry> entries = app_entries("App.app", "v2");
    entries.push_back(file_entry("App.app/big", std::string(2 << 20, 'b')));
    const Status done = install_archive(tar_gz(entries), app, runner_);
    const std::string expected =
        "failed to unpack `App.app/big` into `" + (small / "tmp").string() + "/host_updated_app";
    const std::string text = done ? "installed" : done.error().message;
    const bool named = text.starts_with(expected) && text.ends_with("/big`") &&
                       text.size() == expected.size() + 6 + 5;
    return (named ? "named" : text) + " " + app_version(app) + " " +
           std::to_string(staging_leftovers(small / "tmp").size() +
                          staging_leftovers(small).size());
  });
  EXPECT_EQ(outcome, "named v1 0");
}

}  // namespace
}  // namespace morvella::update
