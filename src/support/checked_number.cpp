/*
 * Does each calculation where its result can still be checked, and narrows only afterwards:
 * products through an overflow-reporting builtin, conversions as doubles, sums in 64 bits.
 */
#include "support/checked_number.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace morvella::checked {
namespace {

constexpr double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<std::int32_t>::max();

double rounded(double value, Rounding rounding) {
  return rounding == Rounding::down ? std::floor(value) : std::round(value);
}

}  // namespace

// Factors are multiplied from the left and the first overflow ends it, so order matters: {0, 2^32,
// 2^32} gives 0, but {2^32, 2^32, 0} gives nothing. An empty list gives 1.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors) {
  std::uint64_t result = 1;
  for (std::uint64_t factor : factors) {
    if (__builtin_mul_overflow(result, factor, &result)) return std::nullopt;
  }
  return result;
}

std::optional<int> int_product(std::initializer_list<std::uint64_t> factors) {
  auto result = product(factors);
  if (!result || *result > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  return static_cast<int>(*result);
}

std::optional<std::int32_t> to_int32(double value, Rounding rounding) {
  if (!std::isfinite(value)) return std::nullopt;
  double whole = rounded(value, rounding);
  // Both bounds are exact doubles, so the comparison decides before any cast.
  if (whole < kInt32Min || whole > kInt32Max) return std::nullopt;
  return static_cast<std::int32_t>(whole);
}

std::optional<std::int32_t> to_int32_clamped(double value, Rounding rounding) {
  // NaN must leave here: it compares false with both bounds, so the clamp would pass it on to the
  // cast.
  if (std::isnan(value)) return std::nullopt;
  // Infinities survive the rounding and are then brought to a bound.
  return static_cast<std::int32_t>(std::clamp(rounded(value, rounding), kInt32Min, kInt32Max));
}

std::int32_t add_clamped(std::int32_t a, std::int32_t b) {
  // Widening one operand first makes the addition 64-bit, where two int32 values cannot overflow.
  std::int64_t sum = std::int64_t{a} + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace morvella::checked
