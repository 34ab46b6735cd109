// The limits unpacking keeps (depth, entries, bytes), each at its edge, and the removal that
// takes away whatever unpacking accepted, however deep it lies on disk and whatever modes it
// carries.

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "update/install/extract.hpp"
#include "update/install/staging_directory.hpp"
#include "update/testing/install_fixtures.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;
using namespace morvella::update::testing;  // NOLINT

constexpr uid_t kNobody = 65534;

// "top/d/d/.../name" with `depth` components below "top".
std::string nested(int depth, const std::string& name) {
  std::string path = "top/";
  for (int i = 1; i < depth; ++i) path += "d/";
  return path + name;
}

std::vector<ArchiveEntry> files(int count, std::size_t size) {
  std::vector<ArchiveEntry> entries{directory_entry("top/")};
  for (int i = 0; i < count; ++i) {
    entries.push_back(file_entry("top/f" + std::to_string(i), std::string(size, 'x')));
  }
  return entries;
}

TEST(UnpackLimits, EachLimitHoldsAtItsEdge) {
  const UnpackLimits limits{.max_depth = 5, .max_entries = 10, .max_bytes = 1000};
  const std::string deep = "the archive's folders nest deeper than 5 levels: ";
  struct Case {
    std::string name;
    std::vector<ArchiveEntry> entries;
    std::string error;  // empty: unpacks
  } cases[] = {
      {"a file at the depth limit", {file_entry(nested(5, "f"), "x")}, ""},
      {"a file one level deeper", {file_entry(nested(6, "f"), "x")}, deep + "`top/d/d/d/d/d/f`"},
      {"a folder one level deeper",
       {directory_entry(nested(6, "e/"))},
       deep + "`top/d/d/d/d/d/e/`"},
      {"a link one level deeper", {symlink_entry(nested(6, "l"), "x")}, deep + "`top/d/d/d/d/d/l`"},
      {"as many entries as allowed", files(9, 1), ""},
      {"one entry more", files(10, 1), "the archive holds more than 10 entries"},
      // The top folder, the file and the four folders made on the way to it.
      {"folders made on the way count",
       {directory_entry("top/"), file_entry(nested(5, "f"), "x"), file_entry("top/a/b/c", "x"),
        file_entry("top/g", "x"), file_entry("top/h", "x")},
       "the archive holds more than 10 entries"},
      {"as many bytes as allowed", files(2, 500), ""},
      {"one byte more",
       {file_entry("top/a", std::string(500, 'x')), file_entry("top/b", std::string(501, 'x'))},
       "the archive unpacks to more than 1000 bytes"},
      {"a skipped entry's bytes count",
       {file_entry("top/../x", std::string(600, 'x')), file_entry("top/a", std::string(500, 'x'))},
       "the archive unpacks to more than 1000 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDirectory scratch;
    const Status done = extract_archive(tar_gz(c.entries), scratch.path(), limits);
    EXPECT_EQ(done ? std::string() : done.error().message, c.error);
  }
  // The shipped limits: a file 64 levels down unpacks, 65 does not.
  ScratchDirectory scratch;
  EXPECT_TRUE(extract_archive(tar_gz({file_entry(nested(64, "f"), "x")}), scratch.path()));
  EXPECT_FALSE(extract_archive(tar_gz({file_entry(nested(65, "f"), "x")}), scratch.path()));
}

// A tree at the depth limit whose links lead further down: an entry unpacked through a link to a
// deep folder lies deeper on disk than its own path says, and each link here leads to the end of
// the one before, so the folders reach 300 levels on disk. Folders that may not be
// listed or changed, as a publisher may leave them.
std::vector<ArchiveEntry> deeper_on_disk_than_its_paths() {
  std::string chain = "d";
  for (int i = 1; i < 60; ++i) chain += "/d";
  std::vector<ArchiveEntry> entries{directory_entry("top/"), directory_entry("top/" + chain + "/"),
                                    symlink_entry("top/link0", chain)};
  for (int i = 0; i < 4; ++i) {
    const std::string link = "link" + std::to_string(i);
    entries.push_back(file_entry("top/" + link + "/" + chain + "/file", "deep"));
    entries.push_back(symlink_entry("top/link" + std::to_string(i + 1), link + "/" + chain));
  }
  entries.push_back(file_entry(nested(64, "f"), "x"));
  entries.push_back(file_entry("top/closed/f", "x"));
  entries.push_back(directory_entry("top/closed/", 0));
  entries.push_back(directory_entry("top/d/d/", 0500));
  return entries;
}

TEST(RemoveTree, RemovesWhateverUnpackingAccepted) {
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "unpacked";
  fs::create_directory(folder);
  ASSERT_TRUE(extract_archive(tar_gz(deeper_on_disk_than_its_paths()), folder));
  remove_tree(folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_TRUE(fs::is_empty(scratch.path()));
}

TEST(RemoveTree, AUserRemovesTheFoldersItCannotEnterOrChangeToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "the test drops a child to another user";
  ScratchDirectory scratch;
  const fs::path folder = scratch.path() / "unpacked";
  fs::create_directory(folder);
  ::chown(scratch.path().c_str(), kNobody, kNobody);
  ::chown(folder.c_str(), kNobody, kNobody);
  const std::string outcome = run_in_child([&]() -> std::string {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      return "cannot become nobody";
    }
    const Status done = extract_archive(tar_gz(deeper_on_disk_than_its_paths()), folder);
    if (!done) return done.error().message;
    remove_tree(folder);
    return fs::exists(fs::symlink_status(folder)) ? "the tree is still there" : "";
  });
  EXPECT_EQ(outcome, "");
}

}  // namespace
}  // namespace morvella::update::install
