// The privileged command's quoting, checked as text and by running it through /bin/sh on paths
// holding both kinds of quotation marks.

#include "update/install/privileged_command.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;
using update::testing::app_version;
using update::testing::ScratchDirectory;
using update::testing::write_app;

TEST(PrivilegedCommand, QuotesEachPathForTheShell) {
  EXPECT_EQ(single_quoted("/Applications/Morvella.app"), "'/Applications/Morvella.app'");
  EXPECT_EQ(single_quoted("/A/Bob's \"best\".app"), "'/A/Bob'\\''s \"best\".app'");
  EXPECT_EQ(single_quoted("''"), "''\\'''\\'''");
  EXPECT_EQ(single_quoted("$(x) `y` \\n"), "'$(x) `y` \\n'");
  EXPECT_EQ(privileged_replacement_command("/t/new", "/A/It's.app", "/A/aside"),
            "mv -f '/A/It'\\''s.app' '/A/aside' && if mv -f '/t/new' '/A/It'\\''s.app'; then "
            "rm -rf '/A/aside'; true; else rm -rf '/A/It'\\''s.app'; mv -f '/A/aside' "
            "'/A/It'\\''s.app'; false; fi");
}

TEST(PrivilegedCommand, AppleScriptLiteralEscapesBackslashesAndDoubleQuotes) {
  EXPECT_EQ(applescript_string_literal("plain"), "\"plain\"");
  EXPECT_EQ(applescript_string_literal("a\"b\\c'd"), "\"a\\\"b\\\\c'd\"");
  EXPECT_EQ(applescript_with_administrator_privileges("mv -f 'It'\\''s \"x\"' '/b'"),
            "do shell script \"mv -f 'It'\\\\''s \\\"x\\\"' '/b'\" with administrator "
            "privileges");
}

// The command does what it says for hostile names, also when the new application cannot be
// moved in (the previous one comes back).
TEST(PrivilegedCommand, ReplacesOrPutsBackThroughTheShell) {
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "it's \"quoted\" $(echo no)";
  const fs::path target = folder / "Mor'vel\"la.app";
  const fs::path new_app = scratch.path() / "new 'one'";
  const fs::path aside = folder / "host_current_appAbC123";
  write_app(target, "v1");
  write_app(new_app, "v2");

  const auto run = [](const std::string& command) {
    return std::system(("/bin/sh -c " + single_quoted(command)).c_str());
  };
  EXPECT_NE(run(privileged_replacement_command(scratch.path() / "missing", target, aside)), 0);
  EXPECT_EQ(app_version(target), "v1");
  EXPECT_FALSE(fs::exists(aside));

  EXPECT_EQ(run(privileged_replacement_command(new_app, target, aside)), 0);
  EXPECT_EQ(app_version(target), "v2");
  EXPECT_FALSE(fs::exists(aside));
  EXPECT_FALSE(fs::exists(new_app));
}

}  // namespace
}  // namespace morvella::update::install
