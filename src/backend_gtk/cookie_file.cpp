#include "backend_gtk/cookie_file.hpp"

#include <sqlite3.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <memory>

#include "os/file_status.hpp"
#include "os/rename.hpp"
#include "support/os_error.hpp"

namespace morvella::backend_gtk {
namespace {

namespace fs = std::filesystem;

struct CloseDatabase {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Only these answers say that the bytes themselves are wrong.
bool is_damage(int code) {
  const int primary = code & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

CookieFileCheck damage(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  CookieFileCheck check;
  check.damaged = is_damage(code);
  check.not_a_database = (code & 0xff) == SQLITE_NOTADB;
  check.needs_rollback = code == SQLITE_READONLY_ROLLBACK;
  check.problem = sqlite3_errmsg(db);
  return check;
}

// The quick check of the database that `name` opens with `flags`.
CookieFileCheck quick_check(const std::string& name, int flags) {
  sqlite3* opened = nullptr;
  const int open_code = sqlite3_open_v2(name.c_str(), &opened, flags, nullptr);
  std::unique_ptr<sqlite3, CloseDatabase> db(opened);
  if (!db) return {};
  if (open_code != SQLITE_OK) return damage(db.get());
  sqlite3_stmt* prepared = nullptr;
  const int prepare_code =
      sqlite3_prepare_v2(db.get(), "PRAGMA quick_check", -1, &prepared, nullptr);
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> statement(prepared);
  if (prepare_code != SQLITE_OK) return damage(db.get());
  if (sqlite3_step(statement.get()) != SQLITE_ROW) return damage(db.get());
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0));
  const std::string first = text ? text : "";
  if (first == "ok") return {};
  CookieFileCheck check;
  check.damaged = true;
  check.problem = first;  // the first problem the check found
  return check;
}

// The file as an SQLite URI that reads it alone, ignoring journals and locks.
std::string immutable_uri(const fs::path& file) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : file.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri + "?immutable=1";
}

constexpr std::array<const char*, 3> kJournalSuffixes = {"-journal", "-wal", "-shm"};
constexpr int kMostAsideNames = 100;

}  // namespace

CookieFileCheck check_cookie_database(const fs::path& file) {
  // Read-only and without following a link: the check never changes the file.
  CookieFileCheck check = quick_check(file.string(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW);
  if (check.needs_rollback) {
    // A journal waits to be rolled back into the file, which only a writer may do; it may well
    // mend what a check of the file alone finds wrong. Only a file that is no database at all,
    // which no rollback makes one, counts as damaged then.
    check = quick_check(immutable_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    check.damaged = check.not_a_database;
  }
  return check;
}

Result<fs::path> set_aside_damaged(const fs::path& file) {
  for (int n = 1; n <= kMostAsideNames; ++n) {
    fs::path aside = file;
    aside += n == 1 ? ".damaged" : ".damaged-" + std::to_string(n);
    bool taken = false;
    for (const char* suffix : kJournalSuffixes) {
      fs::path journal = aside;
      journal += suffix;
      taken = taken || os::link_status(journal).has_value();
    }
    if (taken) continue;
    auto moved = os::rename_no_replace(file, aside);
    if (!moved) {
      if (moved.error().os_error_number == EEXIST) continue;
      return moved.error();
    }
    // A journal left beside a fresh database would be rolled back into it.
    for (const char* suffix : kJournalSuffixes) {
      fs::path journal = file;
      journal += suffix;
      fs::path journal_aside = aside;
      journal_aside += suffix;
      auto journal_moved = os::rename_no_replace(journal, journal_aside);
      if (!journal_moved && journal_moved.error().os_error_number != ENOENT) {
        return journal_moved.error();
      }
    }
    return aside;
  }
  return fail("no free name beside it");
}

std::optional<std::string> set_aside_if_damaged(const fs::path& file) {
  const CookieFileCheck check = check_cookie_database(file);
  if (!check.damaged) return std::nullopt;
  auto aside = set_aside_damaged(file);
  if (!aside) {
    return "The cookie database " + file.string() + " is damaged (" + check.problem +
           ") and could not be moved aside: " + aside.error().message;
  }
  return "The cookie database " + file.string() + " was damaged (" + check.problem +
         "): it is kept as " + aside->string() +
         " and a new one was started, so saved logins have to be entered again.";
}

}  // namespace morvella::backend_gtk
