#include "platform/directories/app_directories.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>

namespace morvella::platform {
namespace {
namespace fs = std::filesystem;

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string database_home() {
  passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

constexpr const char* kId = "com.morvella.desktop";

TEST(AppDirectoriesTest, EveryKindResolvesToItsLocation) {
  ScopedEnv home("HOME", "/Users/staff");
  ScopedEnv tmp("TMPDIR", "/var/folders/xy/T/");
  AppDirectories dirs(kId, "/nonexistent/bin/morvella");
  struct Case {
    uint16_t code;
    const char* expected;  // nullptr: "unknown path"
  };
  const Case cases[] = {
      {1, "/Users/staff/Music"},
      {2, "/Users/staff/Library/Caches"},
      {3, "/Users/staff/Library/Application Support"},
      {4, "/Users/staff/Library/Application Support"},
      {5, "/Users/staff/Library/Application Support"},
      {6, "/Users/staff/Documents"},
      {7, "/Users/staff/Downloads"},
      {8, "/Users/staff/Pictures"},
      {9, "/Users/staff/Public"},
      {10, "/Users/staff/Movies"},
      {11, nullptr},  // the resource directory of a missing executable does not exist
      {12, "/var/folders/xy/T/"},
      {13, "/Users/staff/Library/Application Support/com.morvella.desktop"},
      {14, "/Users/staff/Library/Application Support/com.morvella.desktop"},
      {15, "/Users/staff/Library/Application Support/com.morvella.desktop"},
      {16, "/Users/staff/Library/Caches/com.morvella.desktop"},
      {17, "/Users/staff/Library/Logs/com.morvella.desktop"},
      {18, "/Users/staff/Desktop"},
      {19, nullptr},
      {20, "/Users/staff/Library/Fonts"},
      {21, "/Users/staff"},
      {22, nullptr},
      {23, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    auto kind = parse_directory_kind(json::Value::unsigned_integer(c.code));
    ASSERT_TRUE(kind);
    auto path = dirs.resolve(*kind);
    if (c.expected == nullptr) {
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message, "unknown path");
    } else {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(path->string(), c.expected);
    }
  }
}

TEST(AppDirectoriesTest, HomeComesFromTheUserDatabaseWhenHomeIsEmptyOrUnset) {
  const std::string expected = database_home();
  ASSERT_FALSE(expected.empty());
  for (std::optional<std::string> value :
       {std::optional<std::string>(""), std::optional<std::string>()}) {
    ScopedEnv home("HOME", value);
    AppDirectories dirs(kId, "/x/y");
    auto path = dirs.resolve(DirectoryKind::Home);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(), expected);
    auto config = dirs.app_config_dir();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, fs::path(expected) / "Library/Application Support" / kId);
  }
}

TEST(AppDirectoriesTest, TempFallsBackToTmpWhenTmpdirIsUnset) {
  {
    ScopedEnv tmp("TMPDIR", std::nullopt);
    auto path = AppDirectories(kId).resolve(DirectoryKind::Temp);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(), "/tmp");  // this system reports no per-user directory
  }
  {
    ScopedEnv tmp("TMPDIR", "/scratch");
    EXPECT_EQ(AppDirectories(kId).resolve(DirectoryKind::Temp)->string(), "/scratch");
  }
}

TEST(AppDirectoriesTest, IdentifierNamesTheApplicationDirectories) {
  ScopedEnv home("HOME", "/h");
  AppDirectories other("org.example.other", "/x/y");
  EXPECT_EQ(other.app_config_dir()->string(), "/h/Library/Application Support/org.example.other");
  EXPECT_EQ(other.resolve(DirectoryKind::AppCache)->string(),
            "/h/Library/Caches/org.example.other");
}

class ResourceDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("morvella-dirs-" + std::to_string(getpid()));
    fs::create_directories(root_);
    root_ = fs::canonical(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(ResourceDirectoryTest, BundleGetsContentsResourcesAndBuildTreeItsOwnDirectory) {
  fs::create_directories(root_ / "Morvella.app/Contents/MacOS");
  fs::create_directories(root_ / "Morvella.app/Contents/Resources");
  AppDirectories bundled(kId, root_ / "Morvella.app/Contents/MacOS/morvella");
  EXPECT_EQ(*bundled.resolve(DirectoryKind::Resource), root_ / "Morvella.app/Contents/Resources");

  fs::create_directories(root_ / "build/src/main");
  AppDirectories unpackaged(kId, root_ / "build/src/main/morvella");
  EXPECT_EQ(*unpackaged.resolve(DirectoryKind::Resource), root_ / "build/src/main");

  // A bundle without its Resources folder never falls back to the executable's directory.
  fs::create_directories(root_ / "Broken.app/Contents/MacOS");
  AppDirectories broken(kId, root_ / "Broken.app/Contents/MacOS/morvella");
  auto missing = broken.resolve(DirectoryKind::Resource);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "unknown path");
}

TEST_F(ResourceDirectoryTest, SymbolicLinksInTheResourceDirectoryAreResolved) {
  fs::create_directories(root_ / "real/Contents/MacOS");
  fs::create_directories(root_ / "real/Contents/Resources");
  fs::create_directory_symlink(root_ / "real", root_ / "Linked.app");
  AppDirectories dirs(kId, root_ / "Linked.app/Contents/MacOS/morvella");
  EXPECT_EQ(*dirs.resolve(DirectoryKind::Resource), root_ / "real/Contents/Resources");
}

TEST_F(ResourceDirectoryTest, JoinRules) {
  ScopedEnv home("HOME", "/Users/staff");
  fs::create_directories(root_ / "app/Contents/MacOS");
  fs::create_directories(root_ / "app/Contents/Resources");
  AppDirectories dirs(kId, root_ / "app/Contents/MacOS/morvella");
  const fs::path resources = root_ / "app/Contents/Resources";
  struct Case {
    DirectoryKind kind;
    const char* relative;
    fs::path expected;
  };
  const Case cases[] = {
      {DirectoryKind::Resource, "../../etc/x", resources / "_up_/_up_/etc/x"},
      {DirectoryKind::Resource, "/etc/passwd", resources / "_root_/etc/passwd"},
      {DirectoryKind::Resource, "./a/./b", resources / "a/b"},
      {DirectoryKind::Resource, "icons/app.png", resources / "icons/app.png"},
      {DirectoryKind::Document, "/etc/passwd", "/etc/passwd"},
      {DirectoryKind::Document, "../x", "/Users/staff/Documents/../x"},
      {DirectoryKind::AppConfig, "a/b.json",
       "/Users/staff/Library/Application Support/com.morvella.desktop/a/b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto path = dirs.resolve(c.kind, c.relative);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, c.expected);
  }
  auto refused = dirs.resolve(DirectoryKind::Runtime, "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "unknown path");
}

TEST(DirectoryKindTest, ParsingCodesFromThePage) {
  const std::string expected_list =
      ", expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, "
      "20, 21, 22, 23";
  struct Case {
    const char* json;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {"1", ""},
      {"19", ""},
      {"23", ""},
      {"0", "invalid value: 0" + expected_list},
      {"24", "invalid value: 24" + expected_list},
      {"65535", "invalid value: 65535" + expected_list},
      {"65536", "invalid value: integer `65536`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"1.5", "invalid type: floating point `1.5`, expected u16"},
      {"\"3\"", "invalid type: string \"3\", expected u16"},
      {"null", "invalid type: null, expected u16"},
      {"true", "invalid type: boolean `true`, expected u16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto kind = parse_directory_kind(json::from_nlohmann(nlohmann::json::parse(c.json)));
    if (c.error.empty()) {
      ASSERT_TRUE(kind);
      EXPECT_EQ(static_cast<uint16_t>(*kind), nlohmann::json::parse(c.json).get<uint16_t>());
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace morvella::platform
