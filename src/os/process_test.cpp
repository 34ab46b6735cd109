// Programs run from an argument vector, fed on their standard input, and how they ended.

#include "os/process.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace morvella::os {
namespace {

// Runs small real programs and checks how their end is reported and what reaches their standard
// input. The byte views made here do not copy, so each test keeps its input strings in named
// variables until the run is over.
std::span<const std::uint8_t> bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Process, TheExitStatusAndAnEndBySignalAreTold) {
  EXPECT_TRUE(run_and_wait({"true"})->succeeded());
  const ProcessEnd failed = run_and_wait({"sh", "-c", "exit 3"}).value();
  EXPECT_TRUE(failed.exited);
  EXPECT_EQ(failed.exit_status, 3);
  // $$ is the shell's own process id, so the direct child itself ends by a signal.
  const ProcessEnd killed = run_and_wait({"sh", "-c", "kill -9 $$"}).value();
  EXPECT_FALSE(killed.exited);
  EXPECT_FALSE(killed.succeeded());
}

TEST(Process, ArgumentsReachTheProgramAsGivenWithoutAShell) {
  // A shell would expand the variable and split the words.
  EXPECT_TRUE(run_and_wait({"test", "$HOME x", "=", "$HOME x"})->succeeded());
}

TEST(Process, AMissingProgramFailsWithItsNumber) {
  const auto run = run_and_wait({"morvella-no-such-program"});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().os_error_number, ENOENT);
  EXPECT_EQ(run_and_wait({}).error().os_error_number, EINVAL);
}

TEST(Process, TheInputArrivesInOrderAndThenEnds) {
  const std::string first = "abc";
  const std::string second(1 << 20, 'x');  // larger than a socket's buffer
  // 3 + 1048576 = 1048579 bytes, which wc can only report once its input has ended.
  const std::string expected = std::to_string(first.size() + second.size());
  const std::string check = "test \"$(wc -c)\" -eq " + expected;
  EXPECT_TRUE(run_with_input({"sh", "-c", check}, {bytes(first), bytes(second)})->succeeded());
}

TEST(Process, AProgramThatReadsNothingDoesNotStopThisOne) {
  const std::string large(4 << 20, 'x');
  // The program exits without reading its 4 MiB, so the sending stops early; its exit status must
  // still be collected.
  const ProcessEnd end = run_with_input({"sh", "-c", "exit 5"}, {bytes(large)}).value();
  EXPECT_EQ(end.exit_status, 5);
}

}  // namespace
}  // namespace morvella::os
