/*
 * Checks the window-state text format, the flag set and the file on disk, from pure functions up
 * to real directories. One example state is kept twice, as a struct and as its exact text, and
 * both the text tests and the file tests compare against that pair, so a change of layout or
 * member order has to be made in both. The larger tests run tables of cases, each giving an input
 * and either the state it loads as or the failure text. The file tests work inside a scratch
 * directory named after the process, which is wiped before and after each test.
 */
#include "window_state/saved_state.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

namespace morvella::window_state {
namespace {
namespace fs = std::filesystem;

// The raw string makes every space and line break part of the comparison. It ends at the closing
// brace, so a writer that added a final newline would fail.
const char* const kExampleText = R"({
  "main": {
    "width": 2720,
    "height": 1720,
    "x": 0,
    "y": 50,
    "prev_x": 240,
    "prev_y": 180,
    "maximized": true,
    "visible": true,
    "decorated": true,
    "fullscreen": false
  }
})";

// Filled by position: width, height, x, y, prev_x, prev_y, then maximized, visible, decorated,
// fullscreen. Reordering the struct's members would shift these values without a compile error
// wherever the types still fit.
const SavedWindowState kExample{2720, 1720, 0, 50, 240, 180, true, true, true, false};

TEST(StateTextTest, WritesTheExactLayout) {
  EXPECT_EQ(write_state_text({{"main", kExample}}), kExampleText);
  EXPECT_EQ(write_state_text({}), "{}");
  // The numbers sit at the ends of their ranges, and the four flags are the opposite of those in
  // kExample, so both values of each flag get written. The lowest int is spelled as a subtraction
  // because the literal 2147483648 does not fit a 32-bit int.
  SavedWindowState extremes{4294967295u, 0,     -2147483647 - 1, 2147483647, -1,
                            1,           false, false,           false,      true};
  // Window "b" holds the default state. It must still come back as an entry of its own: is_empty()
  // matters when a window is restored, not when the map is written.
  auto back = parse_state_text(write_state_text({{"a", extremes}, {"b", {}}}));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, (StateMap{{"a", extremes}, {"b", {}}}));
}

// Every form a file may take, and what it loads as (or the start of the failure text).
TEST(StateTextTest, AcceptedFormsAndRefusals) {
  // The ten members without their braces, so that cases can add to them or cut them. The numbers 1
  // to 6 all differ, which makes two swapped fields show up in the result.
  const std::string full =
      R"("width": 1, "height": 2, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6, "maximized": false, )"
      R"("visible": true, "decorated": false, "fullscreen": true)";
  const SavedWindowState parsed{1, 2, 3, 4, 5, 6, false, true, false, true};
  auto object = [](const std::string& members) { return R"({"main": {)" + members + "}}"; };
  struct Case {
    std::string name;
    std::string text;
    // Without a value the text must be refused. error_prefix is looked at only then, and an empty
    // one accepts any message.
    std::optional<StateMap> expected;
    std::string error_prefix;
  };
  // Cases with a bad width take `full` from "height" onwards, which drops the good width;
  // otherwise the repeated member could be reported in place of the bad value. A repeated member
  // is refused, while a repeated label keeps the later state, though its earlier state must still
  // be valid. The truncated text keeps 60 characters of the example and so stops right after the
  // name "x", before its colon.
  const std::vector<Case> cases = {
      {"empty object", "{}", StateMap{}, ""},
      {"object form", object(full), StateMap{{"main", parsed}}, ""},
      {"members in another order",
       object(R"("fullscreen": true, "decorated": false, "visible": true, "maximized": false, )"
              R"("prev_y": 6, "prev_x": 5, "y": 4, "x": 3, "height": 2, "width": 1)"),
       StateMap{{"main", parsed}}, ""},
      {"unknown members skipped",
       object(R"("title": {"a": [1, 2]}, )" + full + R"(, "scale": 2.5)"),
       StateMap{{"main", parsed}}, ""},
      {"array form", R"({"main": [1, 2, 3, 4, 5, 6, false, true, false, true]})",
       StateMap{{"main", parsed}}, ""},
      {"later duplicate label wins",
       R"({"main": [9, 9, 9, 9, 9, 9, true, true, true, true], "main": )" + std::string("{") +
           full + "}}",
       StateMap{{"main", parsed}}, ""},
      {"two windows with white space around",
       " \n{\"a\": {" + full + "},\n \"b\": [0,0,0,0,0,0,false,true,true,false]}\n\t ",
       StateMap{{"a", parsed}, {"b", SavedWindowState{}}}, ""},
      {"missing prev_x",
       object(R"("width": 1, "height": 2, "x": 3, "y": 4, "prev_y": 6, "maximized": false, )"
              R"("visible": true, "decorated": false, "fullscreen": true)"),
       std::nullopt, "missing field `prev_x` at line 1 column"},
      {"repeated member", object(full + R"(, "x": 7)"), std::nullopt,
       "duplicate field `x` at line 1 column"},
      {"negative width", object(R"("width": -1, )" + full.substr(full.find("\"height\""))),
       std::nullopt, "invalid value: integer `-1`, expected u32 at line 1 column"},
      {"width beyond 32 bits",
       object(R"("width": 4294967296, )" + full.substr(full.find("\"height\""))), std::nullopt,
       "invalid value: integer `4294967296`, expected u32"},
      {"x beyond 32 bits signed",
       object(R"("x": 2147483648, "width": 1, "height": 2, "y": 4, "prev_x": 5, "prev_y": 6, )"
              R"("maximized": false, "visible": true, "decorated": false, "fullscreen": true)"),
       std::nullopt, "invalid value: integer `2147483648`, expected i32"},
      {"fractional height",
       object(R"("height": 2.5, "width": 1, "x": 3, "y": 4, "prev_x": 5, "prev_y": 6, )"
              R"("maximized": false, "visible": true, "decorated": false, "fullscreen": true)"),
       std::nullopt, "invalid type: floating point `2.5`, expected u32"},
      {"number as flag", object(full.substr(0, full.find("\"fullscreen\"")) + R"("fullscreen": 1)"),
       std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {"nine-element array", R"({"main": [1, 2, 3, 4, 5, 6, false, true, false]})", std::nullopt,
       "invalid length 9"},
      {"state as a string", R"({"main": "big"})", std::nullopt, "invalid type: string \"big\""},
      {"top level array", "[]", std::nullopt, "invalid type: sequence"},
      {"trailing characters", "{} x", std::nullopt, "trailing characters at line 1 column"},
      {"truncated file", std::string(kExampleText).substr(0, 60), std::nullopt, ""},
      {"empty file", "", std::nullopt, ""},
      {"bad earlier duplicate still fails",
       R"({"main": {"width": -5}, "main": )" + std::string("{") + full + "}}", std::nullopt,
       "invalid value: integer `-5`, expected u32"},
  };
  for (const Case& c : cases) {
    // Adds the case's name to any failure below, since the line numbers are the same for all
    // cases.
    SCOPED_TRACE(c.name);
    auto result = parse_state_text(c.text);
    if (c.expected) {
      // A failed ASSERT leaves the whole test, so the cases after it do not run; a failed EXPECT
      // lets the loop go on.
      ASSERT_TRUE(result) << result.error().message;
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result);
      // Searching backwards from position 0 can match only at the very start, so the result is 0
      // for a prefix and npos otherwise.
      EXPECT_EQ(result.error().message.rfind(c.error_prefix, 0), 0u) << result.error().message;
    }
  }
}

TEST(StateFlagsTest, BitsAboveTheSixAreRefused) {
  // 36 is 32 + 4, fullscreen and maximized together: a set with gaps is as valid as a single bit
  // or all six.
  for (uint64_t n : {0u, 1u, 36u, 63u}) {
    auto flags = parse_state_flags(n);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->bits(), n);
  }
  auto size_only = parse_state_flags(1);
  EXPECT_TRUE(size_only->has(WindowStateFlags::kSize));
  EXPECT_FALSE(size_only->has(WindowStateFlags::kPosition));
  // 64 is the lowest bit outside the set. 65 adds it to the valid size bit, so a parser that
  // masked the number down to 1 instead of refusing it would fail here.
  for (uint64_t n : {64ull, 65ull, 4294967295ull}) {
    auto flags = parse_state_flags(n);
    ASSERT_FALSE(flags);
    EXPECT_EQ(flags.error().message, "Invalid state flags bits: " + std::to_string(n));
  }
  EXPECT_EQ(WindowStateFlags::all().bits(), 63u);
}

TEST(SavedWindowStateTest, EmptyStateIsVisibleAndDecoratedWithZeros) {
  EXPECT_TRUE(SavedWindowState{}.is_empty());
  EXPECT_TRUE((SavedWindowState{0, 0, 0, 0, 0, 0, false, true, true, false}.is_empty()));
  // One field away from the default is enough to count as saved: here only visible differs, and in
  // the next line only prev_y.
  EXPECT_FALSE((SavedWindowState{0, 0, 0, 0, 0, 0, false, false, true, false}.is_empty()));
  EXPECT_FALSE((SavedWindowState{0, 0, 0, 0, 0, 1, false, true, true, false}.is_empty()));
}

class StateFileTest : public ::testing::Test {
 protected:
  // Process ids get reused, so a directory left by an earlier run is cleared first. It is not
  // created here: tests either make it themselves or rely on storing to do so.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("morvella-state-" + std::to_string(getpid()));
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }
  // Reads the bytes without going through load_state_file, so what was stored is judged on its
  // own. A file that cannot be opened gives an empty string rather than a failure.
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path root_;
};

TEST_F(StateFileTest, StoreCreatesTheDirectoryAndReplacesTheFileWholly) {
  const fs::path dir = root_ / ".config/com.morvella.desktop";
  auto missing = load_state_file(dir, kStateFileName);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

  // The first text is the longer one, with two windows. Merging with the old file or overwriting
  // it without shortening it would leave traces of "other" after the second call.
  ASSERT_TRUE(store_state_file(dir, kStateFileName, {{"main", kExample}, {"other", {}}}));
  ASSERT_TRUE(store_state_file(dir, kStateFileName, {{"main", kExample}}));
  EXPECT_EQ(read(dir / kStateFileName), kExampleText);
  auto loaded = load_state_file(dir, kStateFileName);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, (StateMap{{"main", kExample}}));
  // Only the file itself is left; the permissions are those of a plain new file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  struct stat info {};
  ASSERT_EQ(stat((dir / kStateFileName).c_str(), &info), 0);
  // The mask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the expected mode is 0644, which a temporary file created as 0600 and merely renamed
  // would not have.
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(StateFileTest, AbandonedTemporariesOfDeadProcessesAreRemoved) {
  fs::create_directories(root_);
  const std::string dead = std::string(kStateFileName) + ".999999999.0.tmp";  // no such pid
  // The parent process stands in for another running program that is saving the same file.
  const std::string alive =
      std::string(kStateFileName) + "." + std::to_string(getppid()) + ".3.tmp";
  // The unnamed stream is closed at the end of the statement, so the file is complete before the
  // store below looks at the directory.
  std::ofstream(root_ / dead) << "{";
  std::ofstream(root_ / alive) << "{";
  ASSERT_TRUE(store_state_file(root_, kStateFileName, {}));
  EXPECT_FALSE(fs::exists(root_ / dead));
  EXPECT_TRUE(fs::exists(root_ / alive));  // its writer may still be saving
  EXPECT_EQ(read(root_ / kStateFileName), "{}");
}

TEST_F(StateFileTest, FailuresCarryTheSystemText) {
  fs::create_directories(root_);
  std::ofstream(root_ / "plain") << "x";
  // A regular file stands where the directory should be, so the directory cannot be created.
  auto blocked = store_state_file(root_ / "plain", kStateFileName, {});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().message, "Not a directory (os error 20)");
  fs::create_directories(root_ / "as-directory" / kStateFileName);
  auto unreadable = load_state_file(root_ / "as-directory", kStateFileName);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().message, "Is a directory (os error 21)");

  // Nine members are absent; the message names height, the first of them in member order.
  std::ofstream(root_ / kStateFileName) << R"({"main": {"width": 1}} )";
  auto invalid = load_state_file(root_, kStateFileName);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message.rfind("missing field `height`", 0), 0u);
}

// What a damaged or hostile home may hold at the file's name: each loads as no state at once
// (nothing blocks, nothing large is read), and the next save puts a sound file in its place.
TEST_F(StateFileTest, AnythingButASmallRegularFileIsNoStateAndIsReplaced) {
  const std::string valid = write_state_text({{"main", kExample}});
  const bool root = geteuid() == 0;
  struct Case {
    std::string name;
    // Puts the case's object at the given path. An ASSERT failing in here leaves only this
    // function, and the test carries on with the load.
    std::function<void(const fs::path&)> make;
    bool loads;  // as the valid example
    // Looked for anywhere in the message, so an empty text accepts any failure.
    std::string error;
  };
  // The link to a valid file shows that the link itself is refused, whatever it points to. The
  // garbage is given its length, 5, because it contains a zero byte at which the string would
  // otherwise end.
  const std::vector<Case> cases = {
      {"named pipe without a writer",
       [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, false,
       "not a regular file"},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false,
       "Too many levels of symbolic links (os error 40)"},
      {"link to a valid file",
       [&](const fs::path& p) {
         std::ofstream(p.string() + ".real") << valid;
         fs::create_symlink(p.string() + ".real", p);
       },
       false, "Too many levels of symbolic links (os error 40)"},
      {"200 MB file",
       [](const fs::path& p) {
         std::ofstream(p) << "{}";
         fs::resize_file(p, 200u << 20);  // a hole: no disk is used
       },
       false, "File too large (os error 27)"},
      {"one byte over the limit",
       [](const fs::path& p) {
         // Two braces and 1048575 spaces make 1048577 bytes, one more than the limit of 1048576.
         // The text would be valid JSON, so only its size can be the reason for refusal.
         std::ofstream(p) << "{}" << std::string(kMaxStateFileBytes - 1, ' ');
       },
       false, "File too large (os error 27)"},
      {"a folder with a file in it",
       [](const fs::path& p) {
         fs::create_directories(p);
         std::ofstream(p / "kept") << "x";
       },
       false, "Is a directory (os error 21)"},
      // Only other users are kept out by the mode: root reads the file as it is.
      {"mode 000",
       [&](const fs::path& p) {
         std::ofstream(p) << valid;
         fs::permissions(p, fs::perms::none);
       },
       root, "Permission denied (os error 13)"},
      {"garbage", [](const fs::path& p) { std::ofstream(p) << std::string("\x7f\xff{\0\x01", 5); },
       false, ""},
      {"exactly at the limit",
       [&](const fs::path& p) {
         // Line breaks after the final brace fill the file up to the limit; the reader accepts
         // white space there.
         std::ofstream(p) << valid << std::string(kMaxStateFileBytes - valid.size(), '\n');
       },
       true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes what the previous case left, including a link's target or a folder moved aside.
    fs::remove_all(root_);
    fs::create_directories(root_);
    const fs::path file = root_ / kStateFileName;
    c.make(file);
    auto loaded = load_state_file(root_, kStateFileName);
    if (c.loads) {
      ASSERT_TRUE(loaded) << loaded.error().message;
      EXPECT_EQ(*loaded, (StateMap{{"main", kExample}}));
    } else {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().message.find(c.error), std::string::npos) << loaded.error().message;
    }
    ASSERT_TRUE(store_state_file(root_, kStateFileName, {{"main", kExample}}));
    // symlink_status does not follow links, so a link still standing at the name would fail even
    // if it led to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(read(file), kExampleText);
  }
  // The folder went aside whole.
  fs::remove_all(root_);
  // The loop checks only the new file, so the folder case is repeated here to look at where the
  // old folder went.
  fs::create_directories(root_ / kStateFileName);
  std::ofstream(root_ / kStateFileName / "kept") << "x";
  ASSERT_TRUE(store_state_file(root_, kStateFileName, {}));
  const fs::path aside =
      root_ / (std::string(kStateFileName) + "." + std::to_string(getpid()) + ".moved-aside");
  EXPECT_EQ(read(aside / "kept"), "x");
  EXPECT_EQ(read(root_ / kStateFileName), "{}");
}

TEST_F(StateFileTest, TheFileLivesInTheAppConfigDirectory) {
  const char* old_home = std::getenv("HOME");
  const std::string saved_home = old_home ? old_home : "";
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // An optional keeps "not set" apart from "set to nothing". The values are copied because setenv
  // may invalidate the pointers from getenv.
  const std::optional<std::string> saved_config =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  setenv("HOME", root_.c_str(), 1);
  // With this variable unset, the config directory falls back to .config under HOME, which now
  // lies in the scratch directory.
  unsetenv("XDG_CONFIG_HOME");
  platform::AppDirectories dirs("com.morvella.desktop");
  ASSERT_TRUE(store_state_file(dirs, kStateFileName, {{"main", kExample}}));
  // The path is spelled out rather than built from kStateFileName, so a changed name or location
  // is noticed.
  EXPECT_EQ(read(root_ / ".config/com.morvella.desktop/.window-state.json"), kExampleText);
  auto loaded = load_state_file(dirs, kStateFileName);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->at("main"), kExample);
  setenv("HOME", saved_home.c_str(), 1);
  if (saved_config) setenv("XDG_CONFIG_HOME", saved_config->c_str(), 1);
}

}  // namespace
}  // namespace morvella::window_state
