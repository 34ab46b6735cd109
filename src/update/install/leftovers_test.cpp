// What the next installation removes of a killed one: only this program's staging directories,
// and only once the application is in place.
#include "update/install/leftovers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

TEST(Leftovers, OnlyStagingDirectoriesGoAndOnlyWithTheApplicationInPlace) {
  testing::ScratchDirectory scratch;
  const fs::path folder = scratch.path();
  for (const char* name : {"host_updated_appAb12Cd", "host_current_app0099zz",
                           "host_updated_appAb12C", "host_current_app0099zz9", "other"}) {
    fs::create_directories(folder / name / "inside");
  }
  std::ofstream(folder / "host_current_app123456") << "a file, not a directory";
  const fs::path target = folder / "Morvella.app";

  {
    FolderLocks locks({folder});
    ASSERT_EQ(locks.locked().size(), 1u);
    remove_leftovers(locks, target);  // no application: a leftover may be its only copy
  }
  EXPECT_TRUE(fs::exists(folder / "host_updated_appAb12Cd"));

  fs::create_directories(target);
  FolderLocks locks({folder, folder});  // the same folder once, never waiting for itself
  ASSERT_EQ(locks.locked().size(), 1u);
  remove_leftovers(locks, target);
  EXPECT_FALSE(fs::exists(folder / "host_updated_appAb12Cd"));
  EXPECT_FALSE(fs::exists(folder / "host_current_app0099zz"));
  for (const char* kept : {"host_updated_appAb12C", "host_current_app0099zz9", "other",
                           "host_current_app123456", "Morvella.app"}) {
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  }
}

}  // namespace
}  // namespace morvella::update::install
