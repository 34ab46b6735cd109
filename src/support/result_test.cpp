/*
 * Checks that Result passes on a value or an error text and can hold move-only values.
 */
#include "support/result.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace morvella {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit");
  return c - '0';
}

Result<int> sum_of_two(char a, char b) {
  // On an error MORVELLA_TRY returns from sum_of_two itself, so '3' and 'x' never reach the
  // addition.
  int x = MORVELLA_TRY(parse_digit(a));
  int y = MORVELLA_TRY(parse_digit(b));
  return x + y;
}

TEST(Result, CarriesValueOrErrorText) {
  EXPECT_EQ(*sum_of_two('3', '4'), 7);
  auto bad = sum_of_two('3', 'x');
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "not a digit");
}

TEST(Result, HoldsMoveOnlyValues) {
  Result<std::unique_ptr<int>> r = std::make_unique<int>(5);
  // Moving r selects the rvalue overload of value(), as a unique_ptr cannot be copied out.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 5);
}

TEST(Result, VoidResultIsSuccessByDefault) {
  Status ok;
  EXPECT_TRUE(ok);
  Status bad = fail("boom");
  EXPECT_EQ(bad.error().message, "boom");
}

}  // namespace
}  // namespace morvella
