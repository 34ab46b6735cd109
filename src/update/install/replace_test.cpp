// The replacement step on its own, with renames that fail on request: whatever fails, the
// install location ends with one complete application.

#include "update/install/replace.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;
using update::testing::app_version;
using update::testing::ScratchDirectory;
using update::testing::write_app;

// The real renames, except the exchange (when `exchange_error` is set) and the n-th plain
// rename (counting from 1), which fail with the given error numbers.
class FailingRenames final : public RenameOperations {
 public:
  FailingRenames(int exchange_error, int failing_rename, int rename_error)
      : exchange_error_(exchange_error),
        failing_rename_(failing_rename),
        rename_error_(rename_error) {}
  int exchange(const fs::path& a, const fs::path& b) override {
    return exchange_error_ != 0 ? exchange_error_ : RenameOperations::exchange(a, b);
  }
  int rename(const fs::path& from, const fs::path& to) override {
    if (++renames_ == failing_rename_) return rename_error_;
    return RenameOperations::rename(from, to);
  }

 private:
  int exchange_error_;
  int failing_rename_;
  int rename_error_;
  int renames_ = 0;
};

TEST(ReplaceDirectory, EveryOutcomeLeavesOneCompleteApplication) {
  struct Case {
    std::string name;
    int exchange_error;
    int failing_rename;
    int rename_error;
    std::optional<Replacement> outcome;  // or the error text below
    std::string text;
    std::string version_after;
  };
  const std::vector<Case> cases = {
      {"exchange", 0, 0, 0, Replacement::Done, "", "new"},
      {"no exchange: renames", EINVAL, 0, 0, Replacement::Done, "", "new"},
      {"no exchange: moving aside refused", ENOSYS, 1, EACCES, Replacement::PermissionDenied, "",
       "old"},
      {"no exchange: moving aside fails", EINVAL, 1, EBUSY, std::nullopt,
       "Device or resource busy (os error 16)", "old"},
      {"no exchange: the new one does not move in", EINVAL, 2, EIO, std::nullopt,
       "Input/output error (os error 5)", "old"},
      {"exchange refused", EPERM, 0, 0, Replacement::PermissionDenied, "", "old"},
      {"exchange across file systems", EXDEV, 0, 0, std::nullopt,
       "Invalid cross-device link (os error 18)", "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const fs::path target = scratch.path() / "App.app";
    const fs::path new_app = scratch.path() / "new";
    const fs::path backup = scratch.path() / "backup";
    write_app(target, "old");
    write_app(new_app, "new");
    fs::create_directory(backup);
    FailingRenames renames(c.exchange_error, c.failing_rename, c.rename_error);

    const Result<Replacement> outcome = replace_directory(new_app, target, backup, renames);

    if (c.outcome) {
      ASSERT_TRUE(outcome) << outcome.error().message;
      EXPECT_EQ(*outcome, *c.outcome);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error().message, c.text);
    }
    EXPECT_EQ(app_version(target), c.version_after);
    if (c.version_after == "new") {
      EXPECT_EQ(app_version(backup / "current_app"), "old");
    }
  }
}

}  // namespace
}  // namespace morvella::update::install
