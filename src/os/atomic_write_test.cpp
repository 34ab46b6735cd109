// A replaced file holds the old bytes or the new, and nothing else is left beside it.

#include "os/atomic_write.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "os/io.hpp"
#include "os/this_process.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::os {
namespace {

namespace fs = std::filesystem;

class AtomicWrite : public ::testing::Test {
 protected:
  // Counts the direct children of the scratch folder without descending, so a temporary file left
  // beside the target raises the count from 1 to 2.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(root_), {}));
  }
  testing::ScratchDir scratch_{"morvella-os"};
  // Must stay declared after `scratch_`: members are initialised in declaration order and this one
  // reads the folder's path.
  const fs::path root_ = scratch_.path();
};

TEST_F(AtomicWrite, ReplacesTheContentWithTheMaskedModeAndLeavesNoTemporary) {
  const fs::path file = root_ / "state.json";
  std::ofstream(file) << "old and longer";
  // The mask is fixed so the expected mode does not depend on the caller's environment: 0666 with
  // 022 masked out gives 0644.
  const mode_t previous = ::umask(022);
  ASSERT_TRUE(write_file_atomically(file, "new"));
  ::umask(previous);
  EXPECT_EQ(read_file(file).value(), "new");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0644));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, AFailedRenameKeepsWhatWasThereAndRemovesTheTemporary) {
  const fs::path file = root_ / "state.json";
  fs::create_directories(file / "inside");  // a folder with content cannot be renamed over
  const Status written = write_file_atomically(file, "new");
  ASSERT_FALSE(written);
  // The number comes from the rename step: the outcome is stored before the temporary file is
  // removed, so the cleanup cannot replace it.
  EXPECT_EQ(written.error().os_error_number, EISDIR);
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_EQ(entries(), 1u);
}

TEST_F(AtomicWrite, TemporariesOfEndedProcessesGoThoseOfLiveOnesStay) {
  const fs::path file = root_ / "state.json";
  const std::string live = "state.json." + std::to_string(process_id()) + ".7.tmp";
  // Process ids stop well below this on Linux (pid_max is at most 2^22).
  const std::string ended = "state.json.99999999.0.tmp";
  // The last two names must survive: "x" is not a number, so no owner is found, and "other.json"
  // fails the prefix check although its process id is just as dead.
  for (const std::string& name :
       {live, ended, std::string("state.json.x.tmp"), std::string("other.json.99999999.0.tmp")}) {
    std::ofstream(root_ / name) << "left";
  }
  ASSERT_TRUE(write_file_atomically(file, "new"));
  EXPECT_TRUE(fs::exists(root_ / live));
  EXPECT_FALSE(fs::exists(root_ / ended));
  EXPECT_TRUE(fs::exists(root_ / "state.json.x.tmp"));
  EXPECT_TRUE(fs::exists(root_ / "other.json.99999999.0.tmp"));
}

}  // namespace
}  // namespace morvella::os
