// Handle tables: rids, typed lookup, close with its fallback, and the clear at exit.
#include "bridge/resources/handle_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace morvella::bridge {
namespace {

struct Image : Resource {};
// Close calls are counted through a pointer into the test and destructions in a static, so a test
// can tell an object that was closed from one that was merely released. The pointed-to counter
// must outlive every call of `close`.
struct Menu : Resource {
  explicit Menu(int* closes) : closes(closes) {}
  ~Menu() override { ++destroyed; }
  void close() override { ++*closes; }
  int* closes;
  static inline int destroyed = 0;
};

TEST(HandleTable, GetsOnlyTheStoredType) {
  HandleTable table;
  std::uint32_t rid = table.add(std::make_shared<Image>());
  EXPECT_TRUE(table.get<Image>(rid));
  // The rid is in use, but by an `Image`: asking for another type fails with the same text as a
  // rid that was closed, so the caller does not learn that something is stored there.
  auto wrong = table.get<Menu>(rid);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_FALSE(table.get<Image>(rid + 1));
}

TEST(HandleTable, CloseRunsTheCloseActionOnceAndForgetsTheRid) {
  HandleTable table;
  int closes = 0;
  std::uint32_t rid = table.add(std::make_shared<Menu>(&closes));
  EXPECT_TRUE(table.close(rid));
  EXPECT_EQ(closes, 1);
  // The first close removed the entry, so the second finds nothing to run and fails.
  auto again = table.close(rid);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message, "The resource id " + std::to_string(rid) + " is invalid.");
}

TEST(HandleTable, RidsNeverRepeatWithinATableEvenFromManyThreads) {
  HandleTable table;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&table] {
      for (int i = 0; i < 2000; ++i) table.add(std::make_shared<Image>());
    });
  }
  // Every add must have finished before the size is read, and a `std::thread` destroyed while
  // still joinable ends the process. Four threads of 2000 adds give 8000 entries; two adds sharing
  // an entry would leave fewer.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(table.size(), 8000u);
}

TEST(HandleTables, CloseFallsBackFromWebViewToWindowToApplication) {
  HandleTables tables;
  int closes = 0;
  std::uint32_t in_app = tables.application().add(std::make_shared<Menu>(&closes));
  std::uint32_t in_window = tables.window("main").add(std::make_shared<Menu>(&closes));
  // The arguments are the web view's label, the window's label and the rid. Nothing was added to
  // the table of web view "main", so both closes have to look further than the first table.
  EXPECT_TRUE(tables.close("main", "main", in_app));
  EXPECT_TRUE(tables.close("main", "main", in_window));
  EXPECT_EQ(closes, 2);
  auto missing = tables.close("main", "main", in_app);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "The resource id " + std::to_string(in_app) + " is invalid.");
  // A web view's rid is not reachable from another web view.
  std::uint32_t mine = tables.webview("a").add(std::make_shared<Image>());
  // The failed attempt from "b" must leave the object where it is, since the close from "a" still
  // has to find it.
  EXPECT_FALSE(tables.close("b", "b", mine));
  EXPECT_TRUE(tables.close("a", "a", mine));
}

TEST(HandleTables, ClearReleasesEveryObjectWithoutClosing) {
  HandleTables tables;
  int closes = 0;
  // The count is static and other tests in this process destroy menus too, so it starts again from
  // zero here.
  Menu::destroyed = 0;
  tables.application().add(std::make_shared<Menu>(&closes));
  tables.window("main").add(std::make_shared<Menu>(&closes));
  tables.webview("main").add(std::make_shared<Menu>(&closes));
  // The tables hold the only references, one menu in each of the three scopes, so the destructors
  // have run by the time this returns: 3 destroyed, 0 closed.
  tables.clear();
  EXPECT_EQ(Menu::destroyed, 3);
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(tables.webview("main").size(), 0u);
}

}  // namespace
}  // namespace morvella::bridge
