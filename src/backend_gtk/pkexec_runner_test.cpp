// The pkexec runner with stand-ins for pkexec: one that runs what it is given (an administrator
// who accepts), one that exits as pkexec does when the dialog is cancelled, and none at all.

#include "backend_gtk/pkexec_runner.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace morvella::backend_gtk {
namespace {

namespace fs = std::filesystem;

class PkexecRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "pkexec-runner-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string stand_in(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  fs::path dir_;
};

TEST_F(PkexecRunnerTest, RunsTheCommandThroughShAndReportsItsOutcome) {
  // Records its arguments, then runs them as pkexec would after a granted dialog.
  PkexecRunner runner(stand_in("pkexec",
                               "printf '%s|' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
                               "exec \"$@\""));
  const std::string done = (dir_ / "done").string();
  ASSERT_TRUE(runner.run("echo \"it's\" > '" + done + "'"));
  std::ifstream argv(dir_ / "argv");
  std::string recorded;
  std::getline(argv, recorded);
  EXPECT_EQ(recorded, "/bin/sh|-c|echo \"it's\" > '" + done + "'|");
  std::ifstream written(done);
  std::string line;
  std::getline(written, line);
  EXPECT_EQ(line, "it's");

  const Status failed = runner.run("exit 3");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to move the new app into place");
}

TEST_F(PkexecRunnerTest, CancelledOrMissingPkexecFails) {
  for (const std::string& program :
       {stand_in("cancelled", "exit 126"), (dir_ / "no-such-program").string()}) {
    SCOPED_TRACE(program);
    PkexecRunner runner(program);
    const Status done = runner.run("touch '" + (dir_ / "ran").string() + "'");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Failed to move the new app into place");
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
  }
}

}  // namespace
}  // namespace morvella::backend_gtk
