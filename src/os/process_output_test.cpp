// Programs run for what they print: all of it, however long, with how they ended.

#include "os/process_output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace morvella::os {
namespace {

TEST(ProcessOutput, TheWholeOutputAndTheExitStatusAreTold) {
  const ProcessOutput done = run_for_output({"sh", "-c", "printf 'a b\\n'; exit 4"}).value();
  EXPECT_EQ(done.output, "a b\n");
  EXPECT_TRUE(done.end.exited);
  EXPECT_EQ(done.end.exit_status, 4);
  // Far more than a pipe holds: read while the program writes, never a wait on a full pipe.
  const ProcessOutput large = run_for_output({"head", "-c", "3000000", "/dev/zero"}).value();
  EXPECT_TRUE(large.end.succeeded());
  EXPECT_EQ(large.output, std::string(3000000, '\0'));
}

TEST(ProcessOutput, TheInputIsEmptyAndNoShellSplitsArguments) {
  EXPECT_EQ(run_for_output({"cat"})->output, "");
  EXPECT_EQ(run_for_output({"echo", "$HOME x"})->output, "$HOME x\n");
}

TEST(ProcessOutput, AMissingProgramFailsWithItsNumber) {
  EXPECT_EQ(run_for_output({"morvella-no-such-program"}).error().os_error_number, ENOENT);
  EXPECT_EQ(run_for_output({}).error().os_error_number, EINVAL);
}

}  // namespace
}  // namespace morvella::os
