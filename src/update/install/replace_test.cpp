// The replacement step on its own, with renames that fail on request: whatever fails, the
// install location ends with one complete application.

#include "update/install/replace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <set>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;
using update::testing::app_version;
using update::testing::ScratchDirectory;
using update::testing::write_app;

// The real renames, except the exchange (when `exchange_error` is set) and the listed plain
// renames (counting from 1), which fail with the given error numbers.
class FailingRenames final : public RenameOperations {
 public:
  FailingRenames(int exchange_error, std::set<int> failing_renames, int rename_error)
      : exchange_error_(exchange_error),
        failing_renames_(std::move(failing_renames)),
        rename_error_(rename_error) {}
  int exchange(const fs::path& a, const fs::path& b) override {
    return exchange_error_ != 0 ? exchange_error_ : RenameOperations::exchange(a, b);
  }
  int rename(const fs::path& from, const fs::path& to) override {
    if (failing_renames_.contains(++renames_)) return rename_error_;
    return RenameOperations::rename(from, to);
  }

 private:
  int exchange_error_;
  std::set<int> failing_renames_;
  int rename_error_;
  int renames_ = 0;
};

TEST(ReplaceDirectory, EveryOutcomeLeavesOneCompleteApplication) {
  struct Case {
    std::string name;
    int exchange_error;
    std::set<int> failing_renames;
    int rename_error;
    std::optional<Replacement> outcome;  // or the error text below
    std::string text;
    std::string version_after;
  };
  const std::vector<Case> cases = {
      {"exchange", 0, {}, 0, Replacement::Done, "", "new"},
      {"no exchange: renames", EINVAL, {}, 0, Replacement::Done, "", "new"},
      {"no exchange: moving aside refused",
       ENOSYS,
       {1},
       EACCES,
       Replacement::PermissionDenied,
       "",
       "old"},
      {"no exchange: moving aside fails",
       EINVAL,
       {1},
       EBUSY,
       std::nullopt,
       "Device or resource busy (os error 16)",
       "old"},
      {"no exchange: the new one does not move in",
       EINVAL,
       {2},
       EIO,
       std::nullopt,
       "Input/output error (os error 5)",
       "old"},
      {"exchange refused", EPERM, {}, 0, Replacement::PermissionDenied, "", "old"},
      {"exchange across file systems",
       EXDEV,
       {},
       0,
       std::nullopt,
       "Invalid cross-device link (os error 18)",
       "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path target = scratch.path() / "App.app";
    const fs::path new_app = scratch.path() / "new";
    write_app(target, "old");
    write_app(new_app, "new");
    auto backup = StagingDirectory::create(scratch.path(), kBackupPrefix);
    ASSERT_TRUE(backup);
    const fs::path aside = backup->path() / "current_app";
    FailingRenames renames(c.exchange_error, c.failing_renames, c.rename_error);

    const Result<Replacement> outcome = replace_directory(new_app, target, *backup, renames);

    if (c.outcome) {
      ASSERT_TRUE(outcome) << outcome.error().message;
      EXPECT_EQ(*outcome, *c.outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, c.text);
    }
    EXPECT_EQ(app_version(target), c.version_after);
    if (c.version_after == "new") {
      EXPECT_EQ(app_version(aside), "old");
    }
  }
}

// When the new application does not move in and the previous one cannot be renamed back, the
// backup holds its only copy: it stays, and the text says where.
TEST(ReplaceDirectory, APreviousApplicationThatCannotGoBackIsKept) {
  ScratchDirectory scratch;
  const fs::path target = scratch.path() / "App.app";
  const fs::path new_app = scratch.path() / "new";
  write_app(target, "old");
  write_app(new_app, "new");
  fs::path aside;
  {
    auto backup = StagingDirectory::create(scratch.path(), kBackupPrefix);
    ASSERT_TRUE(backup);
    aside = backup->path() / "current_app";
    FailingRenames renames(EINVAL, {2, 3}, EIO);
    const Result<Replacement> outcome = replace_directory(new_app, target, *backup, renames);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message,
              "Input/output error (os error 5); the previous application could not be put back "
              "and is kept in " +
                  aside.string());
  }
  EXPECT_EQ(app_version(aside), "old");
  EXPECT_EQ(app_version(target), "missing");
}

}  // namespace
}  // namespace morvella::update::install
