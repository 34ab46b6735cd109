/*
 * Parses and writes RFC 3339 date-times without converting them to UTC. DateTimeReader walks the
 * text once from left to right, and its helpers share the position at_, which moves past a
 * character only once that character is accepted. The first failing step ends the read through
 * MORVELLA_TRY, so the error names the earliest problem met. Writing checks the ranges first,
 * because OffsetDateTime is a plain struct that callers can fill with anything.
 */
#include "support/rfc3339.hpp"

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace morvella {
namespace {

bool is_leap_year(std::int32_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int days_in_month(std::int32_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // `month` must already be 1 to 12, as it indexes the table; both callers check it first.
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// A leap second is only possible in the last minute of a UTC day.
bool is_leap_second_minute(int hour, int minute, std::int32_t offset_minutes) {
  // Local time minus offset gives UTC, wrapped into one day. 15:59 at -08:00 is 959 + 480 = 1439,
  // which is 23:59. 00:59 at +01:00 gives 59 - 60 = -1, and as % keeps the minus sign in C++, 1440
  // is added before the second % to reach 1439.
  int utc = ((hour * 60 + minute - offset_minutes) % 1440 + 1440) % 1440;
  return utc == 23 * 60 + 59;
}

class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  Result<OffsetDateTime> read() {
    OffsetDateTime out;
    out.date.year = MORVELLA_TRY(digits(4, "year"));
    MORVELLA_TRY(literal('-', "expected '-' after the 'year' component"));
    int month = MORVELLA_TRY(digits(2, "month"));
    if (month < 1 || month > 12) return out_of_range("month");
    MORVELLA_TRY(literal('-', "expected '-' after the 'month' component"));
    int day = MORVELLA_TRY(digits(2, "day"));
    if (day < 1 || day > days_in_month(out.date.year, month)) return out_of_range("day");
    out.date.month = static_cast<std::uint8_t>(month);
    out.date.day = static_cast<std::uint8_t>(day);

    // at_end() has to come first, here and in the helpers, because peek() reads text_ without a
    // bounds check.
    if (at_end() || (peek() != 'T' && peek() != 't')) {
      return fail("expected 'T' between the date and the time");
    }
    ++at_;
    int hour = MORVELLA_TRY(digits(2, "hour"));
    if (hour > 23) return out_of_range("hour");
    MORVELLA_TRY(literal(':', "expected ':' after the 'hour' component"));
    int minute = MORVELLA_TRY(digits(2, "minute"));
    if (minute > 59) return out_of_range("minute");
    MORVELLA_TRY(literal(':', "expected ':' after the 'minute' component"));
    int second = MORVELLA_TRY(digits(2, "second"));
    // 60 passes for now: whether it is a real leap second depends on the offset, which has not
    // been read yet.
    if (second > 60) return out_of_range("second");
    if (!at_end() && peek() == '.') {
      ++at_;
      out.nanosecond = MORVELLA_TRY(fraction());
    }
    out.offset_minutes = MORVELLA_TRY(offset());
    if (!at_end()) return fail("unexpected trailing characters; the end of input was expected");
    if (second == 60 && !is_leap_second_minute(hour, minute, out.offset_minutes)) {
      return out_of_range("second");
    }
    out.time = {static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                static_cast<std::uint8_t>(second)};
    return out;
  }

 private:
  bool at_end() const { return at_ == text_.size(); }
  char peek() const { return text_[at_]; }
  bool digit_here() const { return !at_end() && peek() >= '0' && peek() <= '9'; }

  static Error out_of_range(const char* component) {
    return fail(std::string("the '") + component + "' component is out of range");
  }

  // Exactly `count` ASCII digits.
  Result<int> digits(int count, const char* component) {
    int value = 0;
    for (int i = 0; i < count; ++i, ++at_) {
      if (!digit_here()) {
        return fail(std::string("the '") + component + "' component could not be parsed");
      }
      value = value * 10 + (peek() - '0');
    }
    return value;
  }

  Status literal(char expected, const char* message) {
    if (at_end() || peek() != expected) return fail(message);
    ++at_;
    return {};
  }

  // Scales the fraction to nanoseconds: "87" is read as 87 and then multiplied by ten seven times,
  // giving 870000000. Digits after the ninth are still stepped over, so that the offset is found
  // behind them, but they do not count; this also keeps the value within 32 bits.
  Result<std::uint32_t> fraction() {
    if (!digit_here()) return fail("the 'subsecond' component could not be parsed");
    std::uint32_t value = 0;
    int used = 0;
    for (; digit_here(); ++at_) {
      if (used < 9) {
        value = value * 10 + static_cast<std::uint32_t>(peek() - '0');
        ++used;
      }
    }
    for (; used < 9; ++used) value *= 10;
    return value;
  }

  Result<std::int32_t> offset() {
    if (at_end()) return fail("the 'offset' component could not be parsed");
    if (peek() == 'Z' || peek() == 'z') {
      ++at_;
      return 0;
    }
    if (peek() != '+' && peek() != '-') return fail("the 'offset' component could not be parsed");
    int sign = peek() == '-' ? -1 : 1;
    ++at_;
    int hours = MORVELLA_TRY(digits(2, "offset hour"));
    if (hours > 23) return out_of_range("offset hour");
    MORVELLA_TRY(literal(':', "expected ':' after the 'offset hour' component"));
    int minutes = MORVELLA_TRY(digits(2, "offset minute"));
    if (minutes > 59) return out_of_range("offset minute");
    // The sign covers hours and minutes alike: "-09:05" becomes -(9 * 60 + 5) = -545.
    return sign * (hours * 60 + minutes);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Result<OffsetDateTime> parse_rfc3339(std::string_view text) { return DateTimeReader(text).read(); }

Result<std::string> format_rfc3339(const OffsetDateTime& value) {
  const CivilDate& d = value.date;
  const TimeOfDay& t = value.time;
  // The month test stands before days_in_month so that && stops a bad month from indexing outside
  // its table. These limits also fix the width of the printed fields, which the buffer below
  // relies on.
  bool writable = d.year >= 0 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
                  d.day <= days_in_month(d.year, d.month) && t.hour < 24 && t.minute < 60 &&
                  t.second <= 60 && value.nanosecond < 1000000000 &&
                  std::abs(value.offset_minutes) < 24 * 60;
  if (!writable) return fail("the date-time cannot be written as RFC 3339");

  char buffer[64];
  int length = std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d",
                             static_cast<int>(d.year), d.month, d.day, t.hour, t.minute, t.second);
  std::string out(buffer, static_cast<std::size_t>(length));
  if (value.nanosecond != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09u", static_cast<unsigned>(value.nanosecond));
    std::string fraction(buffer);
    // ".500000000" is cut to ".5". The nanoseconds are not zero here, so at least one digit
    // remains after the point.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    out += fraction;
  }
  if (value.offset_minutes == 0) {
    out += 'Z';
  } else {
    // The sign is printed on its own, because dividing a negative offset would put a minus on both
    // parts. -545 is split as 545 / 60 = 9 and 545 % 60 = 5, giving "-09:05".
    int minutes = std::abs(value.offset_minutes);
    std::snprintf(buffer, sizeof buffer, "%c%02d:%02d", value.offset_minutes < 0 ? '-' : '+',
                  minutes / 60, minutes % 60);
    out += buffer;
  }
  return out;
}

}  // namespace morvella
