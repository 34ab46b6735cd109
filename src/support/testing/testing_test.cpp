// The test toolbox itself: a scratch folder goes with everything in it, children report what
// they did, and a failing command says why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/testing/child_process.hpp"
#include "support/testing/file_io.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::testing {
namespace {

namespace fs = std::filesystem;

TEST(ScratchDir, GoesWithReadOnlyFoldersInside) {
  // Declared outside the inner scope so that the path can be checked after the destructor has run.
  fs::path kept;
  {
    ScratchDir dir("morvella-toolbox");
    kept = dir.path();
    EXPECT_TRUE(kept.filename().string().starts_with("morvella-toolbox-"));
    fs::create_directories(dir.path() / "locked" / "inner");
    ASSERT_TRUE(write_file(dir.path() / "locked" / "inner" / "file", "bytes"));
    EXPECT_EQ(read_file(dir.file("locked/inner/file")), "bytes");
    ::chmod((dir.path() / "locked" / "inner").c_str(), 0500);
    ::chmod((dir.path() / "locked").c_str(), 0500);
  }
  // For a user other than root, the 0500 folders block the first remove_all, so this reaches the
  // destructor's second pass.
  EXPECT_FALSE(fs::exists(kept));
}

TEST(FileIo, MissingFileReadsEmptyAndBytesRoundTrip) {
  ScratchDir dir;
  EXPECT_EQ(read_file(dir.file("missing")), "");
  // The explicit length keeps the bytes after the embedded NUL; a plain literal would stop at "a".
  const std::string bytes("a\0b\n\xff", 5);
  ASSERT_TRUE(write_file(dir.file("bytes"), bytes));
  EXPECT_EQ(read_file(dir.file("bytes")), bytes);
  // Opening an output stream creates no parent folders, so the open fails and the write reports
  // false.
  EXPECT_FALSE(write_file(dir.path() / "no-such-folder" / "file", "x"));
}

TEST(ChildProcess, ReadsLinesAndStopsByItsId) {
  // `exec` puts sleep in the shell's own process, so stop() reaches it by the spawned id. The
  // sleeper also holds the output open, so the third read meets its timeout, not the end of the
  // output.
  auto child = ChildProcess::spawn({"sh", "-c", "echo one; echo two; exec sleep 60"}, true);
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(*child->read_line(10000), "one");
  EXPECT_EQ(*child->read_line(10000), "two");
  EXPECT_FALSE(child->read_line(50));  // nothing more in time
  const pid_t pid = child->pid();
  child->stop();
  // Signal 0 only asks whether the id exists; an unreaped child would still be found.
  EXPECT_NE(::kill(pid, 0), 0);  // gone and reaped
  EXPECT_FALSE(ChildProcess::spawn({"/no/such/program"}, false));
}

TEST(RunCommand, FailureCarriesTheOutput) {
  EXPECT_TRUE(run_command("true"));
  auto failed = run_command("echo " + shell_quote("it's broken") + " >&2; exit 3");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("it's broken"), std::string::npos);
}

TEST(RunInChild, AnswerExceptionAndDeath) {
  EXPECT_EQ(run_in_child([] { return std::string(getpid() == 1 ? "" : "in child"); }), "in child");
  EXPECT_EQ(run_in_child([]() -> std::string { throw std::runtime_error("boom"); }),
            "exception: boom");
  // _exit ends the child before the body returns a text, so the answer has to be the description
  // of its death.
  EXPECT_TRUE(run_in_child([]() -> std::string { ::_exit(4); }).starts_with("child ended"));
}

}  // namespace
}  // namespace morvella::testing
