// Hostile numbers as a page can send them (and NaN, which JSON cannot carry but arithmetic can
// make): every one is refused or clamped, none reaches an out-of-range cast or a wrapped product.
#include "support/checked_number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace morvella::checked {
namespace {

constexpr std::uint64_t k2pow31 = std::uint64_t{1} << 31;
constexpr std::uint64_t k2pow32 = std::uint64_t{1} << 32;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

TEST(CheckedProduct, ReportsOverflowInsteadOfWrapping) {
  EXPECT_EQ(product({}), 1u);
  EXPECT_EQ(product({2, 3, 4}), 24u);
  EXPECT_EQ(product({k2pow32 - 1, k2pow32 - 1}), (k2pow32 - 1) * (k2pow32 - 1));
  EXPECT_EQ(product({k2pow31, k2pow31, 4}), std::nullopt);  // wraps to exactly 0 unchecked
  EXPECT_EQ(product({k2pow32, k2pow32}), std::nullopt);
  EXPECT_EQ(product({0, k2pow32, k2pow32}), 0u);  // the running product never overflows
  EXPECT_EQ(int_product({65535, 4}), 262140);
  EXPECT_EQ(int_product({k2pow31 - 1}), std::numeric_limits<int>::max());
  EXPECT_EQ(int_product({k2pow31}), std::nullopt);
  EXPECT_EQ(int_product({k2pow31 / 2, 4}), std::nullopt);
}

TEST(CheckedInt32, RefusesOrClampsEveryHostileNumber) {
  struct Case {
    double value = 0;
    std::optional<std::int32_t> refused_or_value;  // to_int32, half away from zero
    std::optional<std::int32_t> clamped;           // to_int32_clamped, half away from zero
  };
  const Case cases[] = {
      {0.0, 0, 0},
      {2.5, 3, 3},
      {-2.5, -3, -3},
      {2147483647.0, kMax, kMax},
      {2147483647.4, kMax, kMax},
      {2147483647.5, std::nullopt, kMax},  // rounds to 2^31
      {-2147483648.0, kMin, kMin},
      {-2147483648.5, std::nullopt, kMin},
      {2147483648.0 * 2147483648.0, std::nullopt, kMax},  // 2^31 × 2^31
      {1e300, std::nullopt, kMax},
      {-1e300, std::nullopt, kMin},
      {kInf, std::nullopt, kMax},
      {-kInf, std::nullopt, kMin},
      {kNaN, std::nullopt, std::nullopt},
      {-kNaN, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_int32(c.value), c.refused_or_value) << c.value;
    EXPECT_EQ(to_int32_clamped(c.value), c.clamped) << c.value;
  }
  EXPECT_EQ(to_int32(-0.5, Rounding::down), -1);
  EXPECT_EQ(to_int32(2147483647.9, Rounding::down), kMax);
  EXPECT_EQ(to_int32_clamped(-2147483648.1, Rounding::down), kMin);
}

TEST(CheckedInt32, AddsWithoutWrapping) {
  EXPECT_EQ(add_clamped(5, 7), 12);
  EXPECT_EQ(add_clamped(kMax, 10), kMax);
  EXPECT_EQ(add_clamped(kMin, -10), kMin);
  EXPECT_EQ(add_clamped(kMax, kMin), -1);
}

}  // namespace
}  // namespace morvella::checked
