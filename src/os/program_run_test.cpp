// Programs run as root runs them: by absolute path, with only the environment given, standard
// input empty, their output read or passed to standard error.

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
  EXPECT_EQ(run_to_standard_error({}, {}).error().os_error_number, EINVAL);
  EXPECT_EQ(run_to_standard_error({"/nonexistent/morvella"}, {}).error().os_error_number, ENOENT);
  EXPECT_TRUE(run_to_standard_error({"/bin/true"}, {})->succeeded());
}

}  // namespace
}  // namespace morvella::os
