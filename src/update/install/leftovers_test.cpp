// What the next installation removes of a killed one: only this program's staging directories,
// and only once the application is in place.
#include "update/install/leftovers.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "update/install/app_marker.hpp"
#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

TEST(Leftovers, OnlyStagingDirectoriesGoAndOnlyWithTheApplicationInPlace) {
  testing::ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "tmp";
  const fs::path apps = scratch.path() / "apps";
  for (const char* name : {"host_updated_appAb12Cd", "host_current_app0099zz",
                           "host_updated_appAb12C", "host_current_app0099zz9", "other"}) {
    fs::create_directories(folder / name / "inside");
  }
  fs::create_directories(apps / "host_current_appBeside");
  std::ofstream(folder / "host_current_app123456") << "a file, not a directory";
  const fs::path target = apps / "Morvella";
  const fs::path lock_file = scratch.path() / "install.lock";
  auto lock = InstallLock::acquire(lock_file, std::chrono::seconds(1));
  ASSERT_TRUE(lock) << lock.error().message;

  // No application, or a folder that is not one: a leftover may be the previous one's only copy.
  remove_leftovers(*lock, {folder, apps}, target);
  fs::create_directories(target);
  remove_leftovers(*lock, {folder, apps}, target);
  EXPECT_TRUE(fs::exists(folder / "host_updated_appAb12Cd"));
  EXPECT_TRUE(fs::exists(apps / "host_current_appBeside"));

  std::ofstream(target / std::string(kAppMarkerName)).flush();
  remove_leftovers(*lock, {folder, apps, folder}, target);
  EXPECT_FALSE(fs::exists(folder / "host_updated_appAb12Cd"));
  EXPECT_FALSE(fs::exists(folder / "host_current_app0099zz"));
  EXPECT_FALSE(fs::exists(apps / "host_current_appBeside"));
  for (const char* kept :
       {"host_updated_appAb12C", "host_current_app0099zz9", "other", "host_current_app123456"}) {
    EXPECT_TRUE(fs::exists(folder / kept)) << kept;
  }
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
}  // namespace morvella::update::install
