// Descriptors, opening without following links, whole reads and writes, swaps and locks, with
// the error number carried in every failure.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "os/directory.hpp"
#include "os/file_lock.hpp"
#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "os/rename.hpp"
#include "support/os_error.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::os {
namespace {

namespace fs = std::filesystem;

// Runs the file calls against the real file system, in a scratch folder that each test gets anew
// with its fixture. Failures are compared by error number, so a refusal for the wrong reason does
// not pass. `root_` is initialised from `scratch_`, so the two must stay declared in this order.
class OsFiles : public ::testing::Test {
 protected:
  testing::ScratchDir scratch_{"morvella-os"};
  const fs::path root_ = scratch_.path();
};

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

TEST_F(OsFiles, DescriptorsCloseOnceAndHandOver) {
  Fd file = *open_for_reading("/dev/null");
  const int number = file.get();
  Fd moved = std::move(file);
  EXPECT_FALSE(file);  // NOLINT(bugprone-use-after-move): the state a move leaves behind
  EXPECT_EQ(moved.get(), number);
  EXPECT_TRUE(moved.close());
  EXPECT_FALSE(moved);
  // Closing an emptied Fd is a reported failure, not a silent success.
  const Status again = moved.close();
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().os_error_number, EBADF);

  Fd kept = *open_for_reading("/dev/null");
  const int released = kept.release();
  EXPECT_FALSE(kept);
  EXPECT_TRUE(Fd(released).close());  // still open after its first owner gave it up
}

TEST_F(OsFiles, LinksInPlaceOfAFileOrFolderAreRefusedWithTheirNumber) {
  fs::create_directory(root_ / "real");
  fs::create_directory_symlink(root_ / "real", root_ / "link");
  const auto directory = open_directory(root_ / "link");
  ASSERT_FALSE(directory);
  // The link leads to a real folder, yet O_DIRECTORY with O_NOFOLLOW looks at the link itself,
  // which is no folder. The file opens below give ELOOP instead.
  EXPECT_EQ(directory.error().os_error_number, ENOTDIR);
  EXPECT_EQ(directory.error().message, os_error(ENOTDIR));

  const Fd folder = *open_directory(root_);
  EXPECT_EQ(open_directory_at(folder, "link").error().os_error_number, ENOTDIR);
  EXPECT_TRUE(open_directory_at(folder, "real"));
  write_text(root_ / "target", "x");
  fs::create_symlink(root_ / "target", root_ / "file-link");
  EXPECT_EQ(open_file_at(folder, "file-link").error().os_error_number, ELOOP);
  // O_EXCL finds the name taken before the link matters, hence EEXIST and not ELOOP.
  EXPECT_EQ(create_new_file(root_ / "file-link", 0600).error().os_error_number, EEXIST);
  EXPECT_EQ(open_lock_file(root_ / "file-link").error().os_error_number, ELOOP);
  // One name, two answers: status_at() describes the link, followed_status() the file it leads to.
  EXPECT_TRUE(status_at(folder, "file-link")->is_link());
  EXPECT_TRUE(followed_status(root_ / "file-link")->is_regular());
  EXPECT_EQ(read_file(root_ / "target").value(), "x");
}

TEST_F(OsFiles, WholeWritesAndReadsAtOffsetsAndPastTheEnd) {
  {
    // This descriptor is for writing only, so the checks after the block open the file again by
    // its path.
    const Fd file = *create_new_file(root_ / "data", 0600);
    ASSERT_TRUE(write_all(file, "hello"));
    ASSERT_TRUE(write_all_at(file, "J", 0));
    ASSERT_TRUE(set_size(file, 8));
  }
  // "hello" has its first byte replaced at offset 0, then growing from 5 to 8 bytes adds three
  // zeros. The explicit length 8 keeps the expected string from stopping at the first of them.
  EXPECT_EQ(read_file(root_ / "data").value(), std::string("Jello\0\0\0", 8));
  std::uint8_t buffer[16];
  // 16 bytes are asked for and 8 exist: the end of the file stops the read, and the count says so.
  EXPECT_EQ(read_up_to(*open_for_reading(root_ / "data"), buffer).value(), 8u);
  EXPECT_EQ(read_file(root_ / "missing").error().os_error_number, ENOENT);
}

TEST_F(OsFiles, EntriesAreListedAndRemovedRelativeToTheirFolder) {
  const Fd folder = *open_directory(root_);
  ASSERT_TRUE(make_directory_at(folder, "inner", 0700));
  EXPECT_EQ(make_directory_at(folder, "inner", 0700).error().os_error_number, EEXIST);
  write_text(root_ / "file", "");
  auto names = entry_names(folder).value();
  // A folder lists its entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "inner"}));
  EXPECT_EQ(entry_names(folder).value().size(), 2u);  // the caller's descriptor stays usable
  EXPECT_EQ(remove_file_at(folder, "inner").error().os_error_number, EISDIR);
  EXPECT_TRUE(remove_directory_at(folder, "inner"));
  EXPECT_TRUE(remove_file_at(folder, "file"));
  EXPECT_TRUE(entry_names(folder)->empty());
}

TEST_F(OsFiles, AnExchangeSwapsTwoFoldersInOneStep) {
  fs::create_directory(root_ / "a");
  fs::create_directory(root_ / "b");
  write_text(root_ / "a" / "from-a", "");
  const auto swapped = rename_exchange(root_ / "a", root_ / "b");
  // Only a file system without this operation skips the test; another error goes on to fail the
  // assertion below.
  if (!swapped && is_exchange_unsupported(swapped.error().os_error_number)) {
    GTEST_SKIP() << "this file system cannot swap: " << swapped.error().message;
  }
  ASSERT_TRUE(swapped);
  EXPECT_TRUE(fs::exists(root_ / "b" / "from-a"));
  const Fd folder = *open_directory(root_);
  // The second swap undoes the first, so from-a is back under "a".
  ASSERT_TRUE(rename_exchange_at(folder, "a", folder, "b"));
  EXPECT_TRUE(fs::exists(root_ / "a" / "from-a"));
  // A swap needs both names to exist, unlike a plain rename.
  EXPECT_EQ(rename_exchange(root_ / "a", root_ / "none").error().os_error_number, ENOENT);
}

TEST_F(OsFiles, ALockHeldByAnotherOpenFileIsNotTaken) {
  Fd first = *open_lock_file(root_ / "lock");
  const Fd second = *open_lock_file(root_ / "lock");
  EXPECT_EQ(followed_status(root_ / "lock")->mode & 0777, 0600u);
  ASSERT_TRUE(lock(first));
  // Both descriptors are in this process, but each open made its own open file, and flock counts
  // those as rivals.
  EXPECT_FALSE(try_lock(second).value());
  {
    // A process's fcntl record locks would be dropped when it closes any descriptor of the file; a
    // flock lock is not.
    const Fd third = *open_lock_file(root_ / "lock");
  }  // another open file closing leaves the lock alone
  EXPECT_FALSE(try_lock(second).value());
  // This was the only descriptor of the locking open file, so closing it frees the lock for
  // `second`.
  first.reset();
  EXPECT_TRUE(try_lock(second).value());
}

}  // namespace
}  // namespace morvella::os
