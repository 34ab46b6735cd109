#pragma once
// Arithmetic on numbers that come from outside the program (a page's sizes and coordinates):
// products that report overflow instead of wrapping, and conversions from a JSON number (a
// double) to a whole 32-bit value that never reach the undefined behaviour of an out-of-range
// cast. Every size product and every float-to-integer conversion of page input goes through
// here.
//
//   auto bytes = checked::product({width, height, 4});      // nullopt: too large to exist
//   auto x = checked::to_int32(page_x * scale);             // nullopt: NaN, ±inf, beyond int32
//   auto y = checked::to_int32_clamped(page_y, checked::Rounding::down);   // ±inf → min / max

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace morvella::checked {

// a × b × …, or nothing when the product does not fit in 64 bits.
std::optional<std::uint64_t> product(std::initializer_list<std::uint64_t> factors);

// The same for a product that must also fit in a (positive) C int, as toolkit sizes do.
std::optional<int> int_product(std::initializer_list<std::uint64_t> factors);

enum class Rounding {
  half_away_from_zero,  // the physical-pixel rule
  down,                 // a point's pixel
};

// The rounded value, or nothing when `value` is NaN or infinite or rounds outside int32.
std::optional<std::int32_t> to_int32(double value,
                                     Rounding rounding = Rounding::half_away_from_zero);

// The rounded value kept within int32 (infinities included); nothing only for NaN, which has
// no place to be kept at.
std::optional<std::int32_t> to_int32_clamped(double value,
                                             Rounding rounding = Rounding::half_away_from_zero);

// a + b kept within int32: a position plus an offset, far out but never wrapped.
std::int32_t add_clamped(std::int32_t a, std::int32_t b);

}  // namespace morvella::checked
