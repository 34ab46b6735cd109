// The pkexec runner with stand-ins for pkexec: one that runs what it is given (an administrator
// who accepts), one that exits as pkexec does when the dialog is cancelled, and none at all.

#include "backend_gtk/pkexec_runner.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/testing/file_io.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::backend_gtk {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> bytes_of(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

using morvella::testing::read_file;

class PkexecRunnerTest : public ::testing::Test {
 protected:
  std::string stand_in(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0755);
    return path.string();
  }

  morvella::testing::ScratchDir scratch_{"pkexec-runner"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(PkexecRunnerTest, RunsTheProgramWithItsArgumentsAndInputAndReportsItsOutcome) {
  // Records its arguments, then runs them as pkexec would after a granted dialog.
  PkexecRunner runner(stand_in("pkexec",
                               "printf '%s|' \"$@\" > \"$(dirname \"$0\")/argv\"\n"
                               "exec \"$@\""));
  const std::string program = stand_in("program", "cat > \"$(dirname \"$0\")/input\"\nexit $1");
  // Far more than a pipe holds, in pieces that must arrive in order.
  const std::string head = "42\n";
  const std::string body(8 << 20, 'x');
  const std::string tail = "it's \"the\" end";
  ASSERT_TRUE(runner.run({program, "0"}, {bytes_of(head), bytes_of(body), bytes_of(tail)}));
  EXPECT_EQ(read_file(dir_ / "argv"), program + "|0|");
  EXPECT_TRUE(read_file(dir_ / "input") == head + body + tail);

  const Status failed = runner.run({program, "3"}, {bytes_of(head)});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to move the new app into place");
}

TEST_F(PkexecRunnerTest, CancelledOrMissingPkexecFails) {
  const std::string program = stand_in("program", "touch \"$(dirname \"$0\")/ran\"");
  // The cancelled dialog ends pkexec without reading its input: writing the rest must neither
  // block nor kill this process.
  const std::string input(8 << 20, 'x');
  for (const std::string& pkexec :
       {stand_in("cancelled", "exit 126"), (dir_ / "no-such-program").string()}) {
    SCOPED_TRACE(pkexec);
    PkexecRunner runner(pkexec);
    const Status done = runner.run({program}, {bytes_of(input)});
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "Failed to move the new app into place");
    EXPECT_FALSE(fs::exists(dir_ / "ran"));
  }
}

}  // namespace
}  // namespace morvella::backend_gtk
