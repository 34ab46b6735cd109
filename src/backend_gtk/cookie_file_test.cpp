// The cookie database check: garbage and a truncated database are set aside with their journal
// and kept byte for byte; sound, empty and missing files are left alone; a second damaged file
// does not replace the first one set aside.
#include "backend_gtk/cookie_file.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "support/testing/file_io.hpp"
#include "support/testing/scratch_dir.hpp"

namespace morvella::backend_gtk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// A database shaped like the engine's, with enough rows to span several pages.
void write_cookie_database(const fs::path& file) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  std::string script =
      "BEGIN; CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, name TEXT, value TEXT, host TEXT);";
  for (int i = 0; i < 200; ++i) {
    script += "INSERT INTO moz_cookies (name, value, host) VALUES ('login" + std::to_string(i) +
              "', '" + std::string(40, 'v') + "', 'app.morvella.com');";
  }
  script += "COMMIT;";
  EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

TEST(CookieFile, DamagedDatabasesAreSetAsideAndKept) {
  testing::ScratchDir dir("morvella-cookies");
  const fs::path file = dir.path() / "cookies.sqlite";
  write_cookie_database(file);
  const std::string sound = read_file(file);
  ASSERT_GT(sound.size(), 3 * 4096u);

  struct Case {
    const char* name;
    std::string bytes;
    bool journal;  // a journal beside it goes with it
  };
  const Case damaged[] = {
      {"garbage", std::string(5000, 'x'), true},
      {"truncated", sound.substr(0, sound.size() / 2 + 100), false},
      {"header only", sound.substr(0, 100), false},
  };
  int n = 0;
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.name);
    ++n;
    ASSERT_TRUE(write_file(file, c.bytes));
    if (c.journal) {
      ASSERT_TRUE(write_file(fs::path(file.string() + "-journal"), "journal"));
    }
    EXPECT_TRUE(check_cookie_database(file).damaged);
    auto said = set_aside_if_damaged(file);
    ASSERT_TRUE(said);
    const fs::path aside = file.string() + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
    EXPECT_NE(said->find(aside.string()), std::string::npos) << *said;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + "-journal"));
    EXPECT_EQ(read_file(aside), c.bytes);  // nothing destroyed
    EXPECT_EQ(fs::exists(aside.string() + "-journal"), c.journal);
  }
}

TEST(CookieFile, AFileAWaitingJournalMayMendIsLeftAlone) {
  testing::ScratchDir dir("morvella-cookies");
  const fs::path file = dir.path() / "cookies.sqlite";
  write_cookie_database(file);
  const std::string truncated = read_file(file).substr(0, 5000);
  ASSERT_TRUE(write_file(file, truncated));
  ASSERT_TRUE(write_file(fs::path(file.string() + "-journal"), "journal"));
  EXPECT_FALSE(set_aside_if_damaged(file));
  EXPECT_EQ(read_file(file), truncated);
  // No database at all stays damaged whatever waits beside it.
  ASSERT_TRUE(write_file(file, std::string(5000, 'x')));
  EXPECT_TRUE(set_aside_if_damaged(file));
}

TEST(CookieFile, SoundEmptyAndMissingFilesAreLeftAlone) {
  testing::ScratchDir dir("morvella-cookies");
  const fs::path file = dir.path() / "cookies.sqlite";
  EXPECT_FALSE(set_aside_if_damaged(file));  // missing
  ASSERT_TRUE(write_file(file, ""));
  EXPECT_FALSE(set_aside_if_damaged(file));  // empty: a new database
  fs::remove(file);
  write_cookie_database(file);
  const std::string sound = read_file(file);
  EXPECT_FALSE(set_aside_if_damaged(file));
  EXPECT_EQ(read_file(file), sound);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace morvella::backend_gtk
