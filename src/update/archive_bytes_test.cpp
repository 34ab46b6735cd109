#include "update/archive_bytes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>

namespace morvella::update {
namespace {

std::string pattern(std::size_t size, char seed) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(seed + i % 251);
  return text;
}

TEST(ArchiveBytes, GrowsChunkByChunkUpToItsLimitWithoutMovingTheBytes) {
  constexpr std::size_t kLimit = 9 * 1024 * 1024 + 3;  // not a whole number of pages
  ArchiveBytes bytes(kLimit);
  EXPECT_TRUE(bytes.empty());
  EXPECT_TRUE(bytes.append(""));
  std::string expected;
  const char* first = nullptr;
  // Pieces of odd sizes that cross every step in which memory is taken.
  for (std::size_t piece = 1; expected.size() + piece <= kLimit; piece = piece * 3 + 7) {
    const std::string chunk = pattern(piece, static_cast<char>(piece));
    ASSERT_TRUE(bytes.append(chunk)) << expected.size();
    expected += chunk;
    if (first == nullptr) first = bytes.view().data();
    EXPECT_EQ(bytes.view().data(), first) << "the bytes stay where they are";
  }
  const std::string rest = pattern(kLimit - expected.size(), 'r');
  ASSERT_TRUE(bytes.append(rest));
  expected += rest;
  EXPECT_EQ(bytes.size(), kLimit);
  EXPECT_EQ(bytes.view(), expected);

  // Full: one more byte is refused and nothing changes.
  EXPECT_FALSE(bytes.append("x"));
  EXPECT_EQ(bytes.size(), kLimit);
  EXPECT_TRUE(bytes.append(""));

  // Moved, the bytes go with the new owner and are read from another thread.
  ArchiveBytes moved(std::move(bytes));
  std::thread reader([&] { EXPECT_EQ(moved.view(), expected); });
  reader.join();
  EXPECT_EQ(moved.bytes().size(), kLimit);
}

TEST(ArchiveBytes, AChunkPastTheLimitIsRefusedWhole) {
  ArchiveBytes bytes(10);
  EXPECT_TRUE(bytes.append("0123456"));
  EXPECT_FALSE(bytes.append("7890"));
  EXPECT_EQ(bytes.view(), "0123456");
  EXPECT_TRUE(bytes.append("789"));
  EXPECT_EQ(bytes.view(), "0123456789");

  ArchiveBytes none(0);
  EXPECT_FALSE(none.append("a"));
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.view(), "");
}

}  // namespace
}  // namespace morvella::update
