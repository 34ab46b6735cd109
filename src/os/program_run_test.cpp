// Programs run for what they print: as root runs them (by absolute path, with only the
// environment given, their output capped) or as a tool run by its user does (found in the search
// path, with this process's environment, all of their output). Either way no shell reads the
// arguments and standard input is empty.

#include "os/program_run.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace morvella::os {
namespace {

TEST(ProgramRun, TheProgramSeesOnlyTheEnvironmentGiven) {
  ::setenv("MORVELLA_INHERITED", "yes", 1);
  const ProgramOutput run = run_for_output({"/usr/bin/env"}, {"LC_ALL=C", "A=1 2"}).value();
  EXPECT_TRUE(run.end.succeeded());
  EXPECT_EQ(run.output, "LC_ALL=C\nA=1 2\n");
}

TEST(ProgramRun, TheInputIsEmptyAndNoShellReadsTheArguments) {
  const ProgramOutput run =
      run_for_output({"/bin/sh", "-c", "cat; echo \"$0\"", "$HOME x"}, {}).value();
  EXPECT_EQ(run.output, "$HOME x\n");
}

TEST(ProgramRun, OutputPastTheCapIsReadAndDropped) {
  // A program writing far more than a pipe holds still ends, and its status is told.
  const ProgramOutput run =
      run_for_output({"/bin/sh", "-c", "head -c 1000000 /dev/zero; exit 3"}, {}, 10).value();
  EXPECT_EQ(run.output, std::string(10, '\0'));
  EXPECT_TRUE(run.end.exited);
  EXPECT_EQ(run.end.exit_status, 3);
}

TEST(ProgramRun, OnlyAnAbsolutePathIsRun) {
  EXPECT_EQ(run_for_output({"env"}, {}).error().os_error_number, EINVAL);
  EXPECT_EQ(run_for_output({}, {}).error().os_error_number, EINVAL);
  EXPECT_EQ(run_to_standard_error({}, {}).error().os_error_number, EINVAL);
  EXPECT_EQ(run_to_standard_error({"/nonexistent/morvella"}, {}).error().os_error_number, ENOENT);
  EXPECT_TRUE(run_to_standard_error({"/bin/true"}, {})->succeeded());
}

TEST(ProgramRunInheriting, TheWholeOutputAndTheExitStatusAreTold) {
  const ProgramOutput done =
      run_for_output_inheriting({"sh", "-c", "printf 'a b\\n'; exit 4"}).value();
  EXPECT_EQ(done.output, "a b\n");
  EXPECT_TRUE(done.end.exited);
  EXPECT_EQ(done.end.exit_status, 4);
  // Far more than a pipe holds: read while the program writes, never a wait on a full pipe.
  const ProgramOutput large =
      run_for_output_inheriting({"head", "-c", "3000000", "/dev/zero"}).value();
  EXPECT_TRUE(large.end.succeeded());
  EXPECT_EQ(large.output, std::string(3000000, '\0'));
}

TEST(ProgramRunInheriting, TheInputIsEmptyAndNoShellSplitsArguments) {
  EXPECT_EQ(run_for_output_inheriting({"cat"})->output, "");
  EXPECT_EQ(run_for_output_inheriting({"echo", "$HOME x"})->output, "$HOME x\n");
}

TEST(ProgramRunInheriting, TheProgramSeesThisProcesssEnvironment) {
  ::setenv("MORVELLA_INHERITED", "yes", 1);
  EXPECT_EQ(run_for_output_inheriting({"sh", "-c", "echo \"$MORVELLA_INHERITED\""})->output,
            "yes\n");
}

TEST(ProgramRunInheriting, AMissingProgramFailsWithItsNumber) {
  EXPECT_EQ(run_for_output_inheriting({"morvella-no-such-program"}).error().os_error_number,
            ENOENT);
  EXPECT_EQ(run_for_output_inheriting({}).error().os_error_number, EINVAL);
}

}  // namespace
}  // namespace morvella::os
