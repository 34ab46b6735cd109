#pragma once
// RFC 3339 date-times with an offset ("1996-12-19T16:39:57-08:00"), read and written without
// converting the offset away: the offset given is the offset kept and written back.
//
//   auto when = parse_rfc3339("2025-06-01T10:00:00.500+05:30");   // Result<OffsetDateTime>
//   format_rfc3339(*when) == "2025-06-01T10:00:00.5+05:30";

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella {

struct CivilDate {
  std::int32_t year = 1970;  // 0 to 9999 when parsed
  std::uint8_t month = 1;    // 1 to 12
  std::uint8_t day = 1;      // 1 to the length of the month
  bool operator==(const CivilDate&) const = default;
};

struct TimeOfDay {
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;  // 60 only for a leap second, which falls at 23:59:60 UTC
  bool operator==(const TimeOfDay&) const = default;
};

struct OffsetDateTime {
  CivilDate date;
  TimeOfDay time;
  std::uint32_t nanosecond = 0;     // fraction of the second, 0 to 999999999
  std::int32_t offset_minutes = 0;  // local time minus UTC; "Z" and "-00:00" are both 0
  bool operator==(const OffsetDateTime&) const = default;
};

// Reads "date 'T' time fraction? offset" exactly, with nothing before or after. "T" and "Z" may
// be lower case. Fraction digits past the ninth are dropped (the value is truncated).
Result<OffsetDateTime> parse_rfc3339(std::string_view text);

// Writes date "T" time with seconds always, "." and the fraction only when it is not zero
// (trailing zeros dropped), then "Z" for a zero offset or "+hh:mm"/"-hh:mm". Fails when a field is
// outside what RFC 3339 can express (a year outside 0 to 9999, an offset of a day or more, ...).
Result<std::string> format_rfc3339(const OffsetDateTime& value);

}  // namespace morvella
