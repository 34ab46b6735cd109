/*
 * Checks where each kind of directory resolves under both layouts, how the user-dirs file is read,
 * what environment and data folder the engine gets, how its site data moves, and how codes from
 * the page are parsed. The code under test reads the process environment, so a test first sets
 * variables through ScopedEnv or CleanXdgEnvironment, then resolves, and the destructors put the
 * old values back. The larger tests loop over a table of cases, with SCOPED_TRACE naming the one
 * that failed.
 */
#include "platform/directories/app_directories.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "platform/directories/engine_environment.hpp"
#include "platform/directories/user_directories.hpp"
#include "support/testing/file_io.hpp"
#include "support/testing/json_nlohmann.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::platform {
namespace {
namespace fs = std::filesystem;

// Sets or unsets one environment variable for the life of the object.
class ScopedEnv {
 public:
  // No value means the variable is removed, which is a different state from an empty one; several
  // tests depend on the difference.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old text is copied into a string, because the pointer from getenv may no longer be valid
    // once setenv or unsetenv has changed the variable.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back what the constructor found, unset included. When two objects cover the same
  // variable, the later one must go first, as locals do, or the older value is not the one left at
  // the end.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Just the pointer is kept, so the name must outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Clears the variables that move the per-user directories, for the life of the object, so that
// the caller's own settings never leak into a test.
class CleanXdgEnvironment {
 public:
  // Build this before any ScopedEnv for one of the same variables. Built afterwards, it would
  // clear the value the test had just set.
  CleanXdgEnvironment() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_BIN_HOME",
                             "XDG_RUNTIME_DIR"}) {
      cleared_.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
  }

 private:
  // Held by pointer so that a growing vector moves pointers and not the objects: a ScopedEnv that
  // was copied and destroyed would restore its variable too early.
  std::vector<std::unique_ptr<ScopedEnv>> cleared_;
};

// The home folder the code should fall back to when HOME does not count, looked up by the real
// user id as home_from_user_database does. An empty answer means there is no entry, and the tests
// that need one stop there.
std::string database_home() {
  passwd* entry = getpwuid(getuid());
  return entry != nullptr ? entry->pw_dir : "";
}

constexpr const char* kId = "com.morvella.desktop";

// Runs the macOS rules on whatever system builds the tests, by passing the layout explicitly.
// HOME, TMPDIR and one XDG variable are fixed first, so the expected paths do not depend on who
// runs it.
TEST(AppDirectoriesTest, MacOSLayoutPlacesEveryKindInHomeAndLibrary) {
  ScopedEnv home("HOME", "/Users/staff");
  ScopedEnv tmp("TMPDIR", "/var/folders/xy/T/");
  ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");  // means nothing there
  // The executable does not exist, so canonical() fails on its folder and the resource kind (code
  // 11) is an unknown path.
  AppDirectories dirs(kId, "/nonexistent/bin/morvella", DirectoryLayout::MacOS);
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
    // Going through the parser, not a cast, also proves that each of the 23 codes is accepted.
    auto kind = parse_directory_kind(json::Value::unsigned_integer(c.code));
    ASSERT_TRUE(kind);
    auto path = dirs.resolve(*kind);
    if (c.expected == nullptr) {
      // A fatal check: reading the error of a result that holds a path would make no sense, so the
      // test stops here.
      ASSERT_FALSE(path);
      EXPECT_EQ(path.error().message, "unknown path");
    } else {
      ASSERT_TRUE(path) << path.error().message;
      EXPECT_EQ(path->string(), c.expected);
    }
  }
}

// A user-dirs.dirs file as the desktop writes it, plus lines a careless edit or a hostile
// program could leave there: they must be read as text, never run or expanded.
constexpr const char* kUserDirsFile =
    "# This file is written by xdg-user-dirs-update\n"
    "XDG_MUSIC_DIR=\"/media/music\"\n"
    "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
    "  XDG_DESKTOP_DIR = \"$HOME/On the desk/\"\n"
    "XDG_PICTURES_DIR=\"$HOME\"\n"
    "XDG_VIDEOS_DIR=\"$(touch /tmp/morvella-pwned)/Videos\"\n"
    "XDG_DOWNLOAD_DIR=\"Downloads\"\n"
    "XDG_PUBLICSHARE_DIR=$HOME/Shared\n"
    "XDG_TEMPLATES_DIR=\"$HOME/$USER/t\"\n";

// Resolves all the codes under five combinations of XDG variables, HOME and user-dirs file. The
// expected tables are built in layers: the defaults, then what the variables change, then what the
// file changes. Paths in the tables start with a mark, "~" for the home and "@" for the folder the
// variables point into, which `expand` replaces for each case.
TEST(AppDirectoriesTest, XdgLayoutFollowsTheEnvironmentAndTheUserDirsFile) {
  // Must be worked out before TMPDIR is changed below, since temp_directory_path reads that
  // variable too. The process id keeps test processes running side by side out of each other's
  // folder.
  const fs::path root = fs::temp_directory_path() / ("morvella-xdg-" + std::to_string(getpid()));
  fs::remove_all(root);
  const fs::path home = root / "home";
  const fs::path xdg = root / "xdg";  // where the XDG variables point when they are set
  const std::string db_home = database_home();
  ASSERT_FALSE(db_home.empty());
  ScopedEnv tmp("TMPDIR", "/scratch");

  // Every code with no variable and no file; "~" is the home directory.
  const std::map<uint16_t, std::string> defaults = {
      {1, "~/Music"},
      {2, "~/.cache"},
      {3, "~/.config"},
      {4, "~/.local/share"},
      {5, "~/.local/share"},
      {6, "~/Documents"},
      {7, "~/Downloads"},
      {8, "~/Pictures"},
      {9, "~/Public"},
      {10, "~/Videos"},
      {11, ""},  // "" is "unknown path": a missing executable has no resource directory
      {12, "/scratch"},
      {13, "~/.config/com.morvella.desktop"},
      {14, "~/.local/share/com.morvella.desktop"},
      {15, "~/.local/share/com.morvella.desktop"},
      {16, "~/.cache/com.morvella.desktop"},
      {17, "~/.local/share/com.morvella.desktop/logs"},
      {18, "~/Desktop"},
      {19, "~/.local/bin"},
      {20, "~/.local/share/fonts"},
      {21, "~"},
      {22, ""},
      {23, "~/Templates"},
  };
  // What the file above changes: the rest of its lines are refused and their kinds fall back.
  const std::map<uint16_t, std::string> from_file = {
      {1, "/media/music"}, {6, "~/Docs"}, {18, "~/On the desk"}, {8, "~"}, {23, "~/$USER/t"}};
  // The kinds that follow a variable, each under "@". Music, documents and the other folders of
  // the user-dirs file are absent here, because no variable moves them. The runtime folder (22)
  // has no default, so it resolves just when its variable is set.
  std::map<uint16_t, std::string> from_variables = {
      {2, "@/cache"},
      {3, "@/config"},
      {4, "@/data"},
      {5, "@/data"},
      {13, "@/config/com.morvella.desktop"},
      {14, "@/data/com.morvella.desktop"},
      {15, "@/data/com.morvella.desktop"},
      {16, "@/cache/com.morvella.desktop"},
      {17, "@/data/com.morvella.desktop/logs"},
      {19, "@/bin"},
      {20, "@/data/fonts"},
      {22, "@/run"},
  };
  // Lays `b` over `a`, replacing the entries they share. `a` is taken by value, so `defaults` can
  // be the start of several tables.
  auto with = [](std::map<uint16_t, std::string> a, const std::map<uint16_t, std::string>& b) {
    for (const auto& [code, path] : b) a[code] = path;
    return a;
  };

  // Absolute values are followed. Empty and relative ones are expected to count as unset, so their
  // cases use the tables without from_variables.
  enum class Variables { Unset, Absolute, Empty, Relative };
  struct Case {
    const char* name;
    Variables variables;
    bool home_set;
    // With home_set false, "~" expands to the real home folder of the user running the tests, and
    // the file would be written there. Such a case must use "@", which lies under `root`.
    const char* file;      // where user-dirs.dirs is written ("" for nowhere)
    const char* contents;  // its contents
    std::map<uint16_t, std::string> expected;
  };
  // The second and third cases differ in where the file lies: with XDG_CONFIG_HOME set, the file
  // counts in that folder and the one in ~/.config is passed over. The last case takes the home
  // from the user database, so "$HOME/Docs" in the file must expand to that home as well.
  const Case cases[] = {
      {"nothing set", Variables::Unset, true, "", "", defaults},
      {"variables set, file with entries", Variables::Absolute, true, "@/config", kUserDirsFile,
       with(with(defaults, from_variables), from_file)},
      {"variables set, file in ~/.config is not theirs", Variables::Absolute, true, "~/.config",
       kUserDirsFile, with(defaults, from_variables)},
      {"empty variables, file without entries", Variables::Empty, true, "~/.config",
       "# nothing\n\nXDG_MUSIC_DIR\nXDG_=\"/x\"\n", defaults},
      {"relative variables, file with entries", Variables::Relative, true, "~/.config",
       kUserDirsFile, with(defaults, from_file)},
      {"no HOME: the user database", Variables::Absolute, false, "@/config", kUserDirsFile,
       with(with(defaults, from_variables), from_file)},
  };
  // The folder names must match the ones after "@" in from_variables.
  const std::pair<const char*, const char*> variables[] = {
      {"XDG_CONFIG_HOME", "config"}, {"XDG_DATA_HOME", "data"},  {"XDG_CACHE_HOME", "cache"},
      {"XDG_BIN_HOME", "bin"},       {"XDG_RUNTIME_DIR", "run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty tree, or the user-dirs file of the case before would still be
    // found.
    fs::remove_all(root);
    fs::create_directories(home);
    const std::string home_text = c.home_set ? home.string() : db_home;
    // Replaces just the leading mark, so "~/$USER/t" keeps its "$USER" and must come back as plain
    // text. An empty text stays empty and goes on meaning "unknown path".
    auto expand = [&](std::string text) {
      if (text.starts_with("~")) text = home_text + text.substr(1);
      if (text.starts_with("@")) text = xdg.string() + text.substr(1);
      return text;
    };
    ScopedEnv home_variable("HOME",
                            c.home_set ? std::optional<std::string>(home.string()) : std::nullopt);
    // Lives until the end of this round of the loop, so the variables stay in place while the
    // paths are resolved and are restored before the next case.
    std::vector<std::unique_ptr<ScopedEnv>> environment;
    for (const auto& [name, folder] : variables) {
      std::optional<std::string> value;
      if (c.variables == Variables::Absolute) value = (xdg / folder).string();
      if (c.variables == Variables::Empty) value = "";
      if (c.variables == Variables::Relative) value = std::string("relative/") + folder;
      environment.push_back(std::make_unique<ScopedEnv>(name, value));
    }
    if (*c.file != '\0') {
      const fs::path file = fs::path(expand(c.file)) / "user-dirs.dirs";
      fs::create_directories(file.parent_path());
      // The stream is a temporary, closed at the end of this statement, so the contents are in the
      // file before resolve reads it.
      std::ofstream(file) << c.contents;
    }
    // No layout is passed, so the native one applies, and the tables hold what the XDG layout
    // answers.
    AppDirectories dirs(kId, "/nonexistent/bin/morvella");
    for (uint16_t code = kFirstDirectoryCode; code <= kLastDirectoryCode; ++code) {
      SCOPED_TRACE(code);
      auto path = dirs.resolve(static_cast<DirectoryKind>(code));
      // at() throws for a code that is not in the table, so a new kind needs an entry in
      // `defaults`, from which the other tables are built.
      const std::string expected = expand(c.expected.at(code));
      if (expected.empty()) {
        ASSERT_FALSE(path) << *path;
        EXPECT_EQ(path.error().message, "unknown path");
      } else {
        ASSERT_TRUE(path) << path.error().message;
        // Compared as text: path equality goes by components and would let a doubled slash
        // through.
        EXPECT_EQ(path->string(), expected);
      }
    }
  }
  fs::remove_all(root);
}

// Feeds single lines to the parser and looks for the DESKTOP entry, the key being the name without
// "XDG_" and "_DIR". Accepted are a double-quoted absolute path and one that starts with $HOME as
// a whole name.
TEST(UserDirsFileTest, OnlyQuotedHomeRelativeOrAbsolutePathsCount) {
  struct Case {
    const char* line;
    const char* home;
    const char* expected;  // the DESKTOP entry; nullptr: none
  };
  const Case cases[] = {
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "/h", "/h/Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME//Desk//\"", "/h", "/h/Desk"},
      {"XDG_DESKTOP_DIR=\"/srv/desk\" # a comment after the value", "/h", "/srv/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/say \\\"hi\\\" \\\\ \\$HOME\"", "/h", "/h/say \"hi\" \\ $HOME"},
      {"\tXDG_DESKTOP_DIR\t=\t\"/tabs\"", "/h", "/tabs"},
      {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", "", nullptr},  // no home to put it under
      {"XDG_DESKTOP_DIR=\"$HOMEWORK/x\"", "/h", nullptr},
      {"XDG_DESKTOP_DIR=\"${HOME}/x\"", "/h", nullptr},
      {"XDG_DESKTOP_DIR=\"~/x\"", "/h", nullptr},
      {"XDG_DESKTOP_DIR=\"/unterminated", "/h", nullptr},
      {"XDG_DESKTOP_DIR='/single'", "/h", nullptr},
      {"export XDG_DESKTOP_DIR=\"/x\"", "/h", nullptr},
      {"# XDG_DESKTOP_DIR=\"/x\"", "/h", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto entries = parse_user_dirs(c.line, c.home);
    if (c.expected == nullptr) {
      EXPECT_FALSE(entries.contains("DESKTOP"));
    } else {
      ASSERT_TRUE(entries.contains("DESKTOP"));
      EXPECT_EQ(entries.at("DESKTOP").string(), c.expected);
    }
  }
  // A later line wins; a refused later line leaves the earlier one.
  auto entries = parse_user_dirs(
      "XDG_MUSIC_DIR=\"/a\"\nXDG_MUSIC_DIR=\"/b\"\r\nXDG_MUSIC_DIR=\"rel\"\nXDG_VIDEOS_DIR=\"/v\"",
      "/h");
  // MUSIC goes from /a to /b, whose line ends in a carriage return that must not become part of
  // the path, and "rel" is refused as relative. The VIDEOS line counts although no newline ends
  // it.
  EXPECT_EQ(entries, (std::map<std::string, fs::path>{{"MUSIC", "/b"}, {"VIDEOS", "/v"}}));
}

// An empty, a relative and a missing HOME must all lead to the same place. The configuration
// folder is checked along with the home itself, since it has to be built on the same fallback.
TEST(AppDirectoriesTest, HomeComesFromTheUserDatabaseWhenHomeIsEmptyRelativeOrUnset) {
  const std::string expected = database_home();
  ASSERT_FALSE(expected.empty());
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(""), std::optional<std::string>("relative/home"),
        std::optional<std::string>()}) {
    ScopedEnv home("HOME", value);
    CleanXdgEnvironment xdg;
    AppDirectories dirs(kId, "/x/y");
    auto path = dirs.resolve(DirectoryKind::Home);
    ASSERT_TRUE(path);
    EXPECT_EQ(path->string(), expected);
    auto config = dirs.app_config_dir();
    ASSERT_TRUE(config);
    EXPECT_EQ(*config, fs::path(expected) / ".config" / kId);
  }
}

// Each case sets four variables and compares the complete list of changes. The lists are vectors,
// so the order of the entries counts as well, and an empty list means that the environment is left
// as it is.
TEST(EngineEnvironmentTest, PointsTheEngineAtTheProgramsOwnFolders) {
  const std::string db_home = database_home();
  ASSERT_FALSE(db_home.empty());
  using Change = EnvironmentChange;
  struct Case {
    const char* name;
    std::optional<std::string> home, cache, data, shader_cache;
    std::vector<Change> expected;
  };
  // An absolute XDG_CACHE_HOME is used as it stands: /xdg/cache gives a shader cache below it, in
  // the application's folder. In the second case the relative values are to be removed and HOME
  // replaced, and the shader cache then lies in .cache under the replaced home. An absolute shader
  // cache is left alone; a relative one is replaced.
  const Case cases[] = {
      {"sound",
       "/home/staff",
       "/xdg/cache",
       std::nullopt,
       std::nullopt,
       {{"MESA_SHADER_CACHE_DIR", "/xdg/cache/" + std::string(kId) + "/shader-cache"}}},
      {"empty HOME, relative XDG values",
       "",
       "cache",
       "data",
       std::nullopt,
       {{"XDG_DATA_HOME", std::nullopt},
        {"XDG_CACHE_HOME", std::nullopt},
        {"HOME", db_home},
        {"MESA_SHADER_CACHE_DIR", db_home + "/.cache/" + kId + "/shader-cache"}}},
      {"a shader cache of the user's own choice",
       "/home/staff",
       std::nullopt,
       std::nullopt,
       "/var/cache/shaders",
       {}},
      {"a relative shader cache",
       "/home/staff",
       std::nullopt,
       std::nullopt,
       "shaders",
       {{"MESA_SHADER_CACHE_DIR", "/home/staff/.cache/" + std::string(kId) + "/shader-cache"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // First, so that the objects below set their values after the clearing and, destroyed in
    // reverse order, are undone before the caller's own values return.
    CleanXdgEnvironment xdg;
    ScopedEnv home("HOME", c.home);
    ScopedEnv cache("XDG_CACHE_HOME", c.cache);
    ScopedEnv data("XDG_DATA_HOME", c.data);
    ScopedEnv shaders("MESA_SHADER_CACHE_DIR", c.shader_cache);
    EXPECT_EQ(engine_environment(AppDirectories(kId, "/x/y")), c.expected);
  }
}

// The folder is the last component of the program's path under XDG_DATA_HOME, so a full path and a
// bare name give the same answer.
TEST(EngineEnvironmentTest, TheEnginesDefaultDataFolderIsNamedAfterTheProgramAsStarted) {
  CleanXdgEnvironment clean;
  ScopedEnv data("XDG_DATA_HOME", "/data");
  EXPECT_EQ(*engine_default_data_directory("/opt/morvella/morvella"), "/data/morvella");
  EXPECT_EQ(*engine_default_data_directory("morvella"), "/data/morvella");
  // No name, or one that would name the data directory or its parent, has no folder of its own.
  for (const char* program : {"", "/", ".", "..", "/opt/.."}) {
    EXPECT_FALSE(engine_default_data_directory(program)) << program;
  }
}

// An earlier version's site data in the engine's default folder `old`, moved into `now`.
TEST(EngineEnvironmentTest, SiteDataMovesOnceIntoTheApplicationsDataFolder) {
  using testing::read_file;
  using testing::write_file;
  // What stands at the old folder before the move. LinkToData makes the folder itself a link,
  // while LinkedEntry and OthersEntry each spoil one entry inside a real folder.
  enum class Old { Data, Nothing, LinkToData, LinkedEntry, OthersEntry };
  struct Case {
    const char* name;
    Old old;
    bool now_has_storage;
    bool fails;
    const char* now_storage;  // the local storage file in the new folder afterwards ("" none)
    const char* old_storage;  // the same in the old folder (through a link for the folder)
  };
  // A refusal covers the whole move: with a linked or foreign entry the local storage stays in the
  // old folder and none appears in the new one. When the new folder already has local storage,
  // that is no failure, and both copies keep their text.
  const Case cases[] = {
      {"old data only: moved", Old::Data, false, false, "old", ""},
      {"new already present: kept, old left", Old::Data, true, false, "new", "old"},
      {"a link for the old folder: refused", Old::LinkToData, false, true, "", "old"},
      {"a link for an entry: refused", Old::LinkedEntry, false, true, "", "old"},
      {"another user's entry: refused", Old::OthersEntry, false, true, "", "old"},
      {"nothing: nothing", Old::Nothing, false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.old == Old::OthersEntry && geteuid() != 0) continue;  // only root can give a file away
    testing::ScratchDir dir;
    const fs::path old = dir.path() / "morvella";
    const fs::path now = dir.path() / "com.morvella.desktop";
    const fs::path elsewhere = dir.path() / "elsewhere";
    // Where the files really go. For LinkToData that is `elsewhere`, and `old` must not exist yet,
    // because the link is made in its place further down.
    const fs::path data = c.old == Old::LinkToData ? elsewhere : old;
    if (c.old != Old::Nothing) {
      fs::create_directories(data / "localstorage");
      fs::create_directories(data / "databases" / "indexeddb");
      ASSERT_TRUE(write_file(data / "localstorage" / "http_shop_0.localstorage", "old"));
      ASSERT_TRUE(write_file(data / "applications", "not the engine's"));
    }
    if (c.old == Old::LinkToData) fs::create_directory_symlink(elsewhere, old);
    if (c.old == Old::LinkedEntry) {
      fs::create_directories(elsewhere);
      // `old` is a real folder here, made above with its data, so the link is one entry beside
      // proper ones.
      fs::create_directory_symlink(elsewhere, old / "storage");
    }
    if (c.old == Old::OthersEntry) {
      // This case runs as root, so an id that is not root's makes the entry someone else's.
      ASSERT_EQ(::chown((old / "localstorage").c_str(), 65534, 65534), 0);
    }
    if (c.now_has_storage) {
      fs::create_directories(now / "localstorage");
      ASSERT_TRUE(write_file(now / "localstorage" / "http_shop_0.localstorage", "new"));
    }

    const Status moved = move_engine_site_data(old, now);
    // A Status is true on success, so !moved is the failure the table speaks of; the message is
    // printed when the two disagree.
    EXPECT_EQ(!moved, c.fails) << (moved ? "" : moved.error().message);
    // The table writes "" for a file that is not there, so this relies on read_file giving an
    // empty text for a missing file.
    EXPECT_EQ(read_file(now / "localstorage" / "http_shop_0.localstorage"), c.now_storage);
    EXPECT_EQ(read_file(old / "localstorage" / "http_shop_0.localstorage"), c.old_storage);
    if (c.old == Old::LinkToData) {
      // Read by its real path as well, which shows that the data behind the link was not touched.
      EXPECT_EQ(read_file(elsewhere / "localstorage" / "http_shop_0.localstorage"), "old");
    }
    if (c.old == Old::Data) {
      // What is not the engine's stays; a folder made here is the user's alone.
      EXPECT_EQ(read_file(old / "applications"), "not the engine's");
      EXPECT_FALSE(fs::exists(now / "applications"));
      EXPECT_TRUE(fs::exists(now / "databases" / "indexeddb"));  // each entry on its own
    }
    if (c.old == Old::Data && !c.now_has_storage) {
      // Compared as a whole, so a single right given to the group or to others fails the test.
      EXPECT_EQ(fs::status(now).permissions(), fs::perms::owner_all);
    }
    if (c.old == Old::Nothing) {
      // With nothing to move, not even an empty new folder may be left behind.
      EXPECT_FALSE(fs::exists(now));
    }
  }
}

TEST(AppDirectoriesTest, TempFallsBackToTmpWhenTmpdirIsUnset) {
  {
    // The inner blocks end each change of TMPDIR before the next one begins.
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

// The same identifier must end up in the path under both layouts, and an identifier other than kId
// shows that the name comes from the object and is not fixed.
TEST(AppDirectoriesTest, IdentifierNamesTheApplicationDirectories) {
  ScopedEnv home("HOME", "/h");
  CleanXdgEnvironment xdg;
  AppDirectories other("org.example.other", "/x/y");
  EXPECT_EQ(other.app_config_dir()->string(), "/h/.config/org.example.other");
  EXPECT_EQ(other.resolve(DirectoryKind::AppData)->string(), "/h/.local/share/org.example.other");
  EXPECT_EQ(other.resolve(DirectoryKind::AppCache)->string(), "/h/.cache/org.example.other");
  AppDirectories mac("org.example.other", "/x/y", DirectoryLayout::MacOS);
  EXPECT_EQ(mac.app_config_dir()->string(), "/h/Library/Application Support/org.example.other");
  EXPECT_EQ(mac.resolve(DirectoryKind::AppCache)->string(), "/h/Library/Caches/org.example.other");
}

// Gives each test a real folder tree, because the resource directory is resolved with canonical(),
// which needs the folders to exist.
class ResourceDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("morvella-dirs-" + std::to_string(getpid()));
    fs::create_directories(root_);
    // Resolved results are canonical, so the root they are compared with must be too; a temporary
    // directory reached through a link would otherwise fail each comparison.
    root_ = fs::canonical(root_);
  }
  // Runs after a fatal check has ended the test body too, so the tree does not stay behind.
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

// The executables themselves are not created: the lookup starts from their parent folder, so the
// folders are enough.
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

// The program is named through the link, and the answer must be the path behind it, with neither
// "Linked.app" nor ".." left in it.
TEST_F(ResourceDirectoryTest, SymbolicLinksInTheResourceDirectoryAreResolved) {
  fs::create_directories(root_ / "real/Contents/MacOS");
  fs::create_directories(root_ / "real/Contents/Resources");
  fs::create_directory_symlink(root_ / "real", root_ / "Linked.app");
  AppDirectories dirs(kId, root_ / "Linked.app/Contents/MacOS/morvella");
  EXPECT_EQ(*dirs.resolve(DirectoryKind::Resource), root_ / "real/Contents/Resources");
}

// Compares joining for the resource kind, which rewrites the path, with joining for other kinds,
// which use it as it is.
TEST_F(ResourceDirectoryTest, JoinRules) {
  ScopedEnv home("HOME", "/Users/staff");
  CleanXdgEnvironment xdg;
  fs::create_directories(root_ / "app/Contents/MacOS");
  fs::create_directories(root_ / "app/Contents/Resources");
  AppDirectories dirs(kId, root_ / "app/Contents/MacOS/morvella");
  const fs::path resources = root_ / "app/Contents/Resources";
  struct Case {
    DirectoryKind kind;
    const char* relative;
    fs::path expected;
  };
  // The same "/etc/passwd" lands in _root_ below the resources but replaces the base for Document.
  // There "../x" also stays as written, without being folded into /Users/staff/x.
  const Case cases[] = {
      {DirectoryKind::Resource, "../../etc/x", resources / "_up_/_up_/etc/x"},
      {DirectoryKind::Resource, "/etc/passwd", resources / "_root_/etc/passwd"},
      {DirectoryKind::Resource, "./a/./b", resources / "a/b"},
      {DirectoryKind::Resource, "icons/app.png", resources / "icons/app.png"},
      {DirectoryKind::Document, "/etc/passwd", "/etc/passwd"},
      {DirectoryKind::Document, "../x", "/Users/staff/Documents/../x"},
      {DirectoryKind::AppConfig, "a/b.json", "/Users/staff/.config/com.morvella.desktop/a/b.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto path = dirs.resolve(c.kind, c.relative);
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, c.expected);
  }
  // CleanXdgEnvironment has removed XDG_RUNTIME_DIR, so this kind has no directory, and the
  // joining overload must pass that failure on.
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
  // Two sources of errors meet here. 24 and 65535 fit 16 bits and fail against the set of kinds,
  // with the list in the text, while 65536, -1 and the values of other types already fail in the
  // JSON reader, whose text must come through unchanged.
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
      // The kind must keep the number the page sent, which the cast back to its code shows.
      EXPECT_EQ(static_cast<uint16_t>(*kind), nlohmann::json::parse(c.json).get<uint16_t>());
    } else {
      ASSERT_FALSE(kind);
      EXPECT_EQ(kind.error().message, c.error);
    }
  }
}

}  // namespace
}  // namespace morvella::platform
