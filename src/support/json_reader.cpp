// Failure texts of the typed reader and the record walk.

#include "support/json_reader.hpp"

#include <cstdio>

namespace morvella::json {
namespace {

// A text as a quoted literal with debug escapes: "a\"b\n", control characters as \u{1b}.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    unsigned code = c;
    if (c == 0xC2 && i + 1 < text.size()) {  // U+0080 to U+00BF: C1 controls up to U+009F
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) {
        code = next;
        ++i;
      }
    }
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "\\u{%x}", code);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Needs at least one name; unknown_variant words the empty list itself. One name gives `a`, two
// give `a` or `b`, and three or more give one of `a`, `b`, `c`.
std::string one_of(const std::vector<std::string_view>& names) {
  auto tick = [](std::string_view n) { return "`" + std::string(n) + "`"; };
  if (names.size() == 1) return tick(names[0]);
  if (names.size() == 2) return tick(names[0]) + " or " + tick(names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += tick(names[i]);
  }
  return out;
}

bool is_container(const Value& v) { return v.is_array() || v.is_object(); }

}  // namespace

std::string Reader::describe(const Value& found) {
  switch (found.kind()) {
    case Value::Kind::null:
      return "null";
    case Value::Kind::boolean:
      return found.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::unsigned_integer:
      return "integer `" + std::to_string(found.as_unsigned()) + "`";
    case Value::Kind::signed_integer:
      return "integer `" + std::to_string(found.as_signed()) + "`";
    case Value::Kind::floating:
      return "floating point `" + format_double(found.as_double()) + "`";
    case Value::Kind::string:
      // Quoting with escapes keeps the failure text on one line even when the string holds line
      // breaks.
      return "string " + debug_quoted(found.as_string());
    case Value::Kind::array:
      return "sequence";
    case Value::Kind::object:
      return "map";
  }
  return "null";
}

// A value without a known position gets the bare text, even in a reader that has positions
// switched on.
Error Reader::at(Position position, std::string text) const {
  if (with_positions_ && position.known()) {
    text +=
        " at line " + std::to_string(position.line) + " column " + std::to_string(position.column);
  }
  return fail(std::move(text));
}

// A container of the wrong type is reported where it starts, anything else where it ends.
Error Reader::invalid_type(const Value& found, std::string_view expected) const {
  return at(is_container(found) ? found.start() : found.end(),
            "invalid type: " + describe(found) + ", expected " + std::string(expected));
}

// For a value of the right kind that is out of range. Unlike invalid_type, it uses the end
// position whatever the kind.
Error Reader::invalid_value(const Value& found, std::string_view expected) const {
  return at(found.end(),
            "invalid value: " + describe(found) + ", expected " + std::string(expected));
}

// The caller passes the length because it differs by case: finish_array gives the count already
// read when elements run out, and the full size when there are too many.
Error Reader::invalid_length(const Value& array, std::size_t length,
                             std::string_view expected) const {
  return at(array.end(),
            "invalid length " + std::to_string(length) + ", expected " + std::string(expected));
}

Error Reader::unknown_variant(const Value& found,
                              const std::vector<std::string_view>& variants) const {
  std::string text = "unknown variant `" + (found.is_string() ? found.as_string() : "") + "`, ";
  text += variants.empty() ? "there are no variants" : "expected " + one_of(variants);
  return at(found.end(), std::move(text));
}

// Placed at the end of the object, since only there is it certain that the member is absent.
Error Reader::missing_field(const Value& object, std::string_view name) const {
  return at(object.end(), "missing field `" + std::string(name) + "`");
}

// Points at the repeated key, not at its value. Record::finish passes the declared name, so a
// clash through an alias is still reported under that name.
Error Reader::duplicate_field(const Member& member, std::string_view name) const {
  return at(member.key_end, "duplicate field `" + std::string(name) + "`");
}

Error Reader::custom(const Value& v, std::string text) const {
  return at(v.end(), std::move(text));
}

// --- plain values
// ---------------------------------------------------------------------------------

Status read(const Reader& r, const Value& v, bool& out) {
  if (!v.is_bool()) return r.invalid_type(v, "a boolean");
  out = v.as_bool();
  return {};
}

// Integers are accepted as well as fractions, so the text 3 reads as 3.0.
Status read(const Reader& r, const Value& v, double& out) {
  if (!v.is_number()) return r.invalid_type(v, "f64");
  out = v.as_double();
  return {};
}

Status read(const Reader& r, const Value& v, std::string& out) {
  if (!v.is_string()) return r.invalid_type(v, "a string");
  out = v.as_string();
  return {};
}

Status read(const Reader&, const Value& v, Value& out) {
  out = v;
  return {};
}

// A number of signed kind is an integer below the range, so it fails as a bad value. A floating
// number fails as a bad type, because nothing is rounded to fit.
Status read_integer(const Reader& r, const Value& v, std::uint64_t max, std::uint64_t& out,
                    std::string_view expected) {
  if (v.kind() == Value::Kind::unsigned_integer) {
    if (v.as_unsigned() > max) return r.invalid_value(v, expected);
    out = v.as_unsigned();
    return {};
  }
  if (v.kind() == Value::Kind::signed_integer) return r.invalid_value(v, expected);
  return r.invalid_type(v, expected);
}

Status read_integer(const Reader& r, const Value& v, std::int64_t min, std::int64_t max,
                    std::int64_t& out, std::string_view expected) {
  if (v.kind() == Value::Kind::unsigned_integer) {
    // The limit is cast to unsigned so that both sides compare without a sign change, which needs
    // max to be non-negative. For i32, 2147483648 exceeds 2147483647 and is refused; what passes
    // fits the cast below.
    if (v.as_unsigned() > static_cast<std::uint64_t>(max)) return r.invalid_value(v, expected);
    out = static_cast<std::int64_t>(v.as_unsigned());
    return {};
  }
  if (v.kind() == Value::Kind::signed_integer) {
    // Only the lower limit is tested here, which relies on the signed kind carrying negative
    // numbers.
    if (v.as_signed() < min) return r.invalid_value(v, expected);
    out = v.as_signed();
    return {};
  }
  return r.invalid_type(v, expected);
}

Result<std::size_t> read_variant(const Reader& r, const Value& v,
                                 const std::vector<std::string_view>& variants) {
  if (!v.is_string()) return r.invalid_type(v, "string or map");
  for (std::size_t i = 0; i < variants.size(); ++i) {
    // The comparison is exact, including case, and the first match wins. The index follows the
    // caller's list, so reordering that list changes the number a given string yields.
    if (variants[i] == v.as_string()) return i;
  }
  return r.unknown_variant(v, variants);
}

// --- records
// ----------------------------------------------------------------------------------------

bool Field::matches(std::string_view key) const {
  if (key == name_) return true;
  for (const std::string& a : aliases_) {
    if (key == a) return true;
  }
  return false;
}

// Call it once, after all fields are declared: present_ is not reset, so a second walk over the
// same object would report its known members as duplicates. Outputs are written during the walk,
// so a failure can leave earlier fields already set.
Status Record::finish() {
  // Without accept_array_form an array falls through to the next check and fails as an invalid
  // type.
  if (value_.is_array() && array_form_) return finish_array();
  if (!value_.is_object()) return reader_.invalid_type(value_, expected_);
  for (const Member& member : value_.members()) {
    Field* field = nullptr;
    for (Field& f : fields_) {
      if (f.matches(member.key)) {
        field = &f;
        break;
      }
    }
    if (field == nullptr) continue;  // unknown members are skipped
    // The flag belongs to the field, not to the key, so a name and its alias count as the same
    // member. Testing it before the read means the second value is never looked at.
    if (field->present_) return reader_.duplicate_field(member, field->name_);
    field->present_ = true;
    MORVELLA_TRY(field->read_(reader_, member.value));
  }
  for (const Field& f : fields_) {
    // A member given as null counts as present here; whether null is acceptable is up to the
    // field's reader.
    if (f.required_ && !f.present_) return reader_.missing_field(value_, f.name_);
  }
  return {};
}

// Every field in declaration order; fewer elements fail with the count read, more with the
// first extra element.
Status Record::finish_array() {
  const std::vector<Value>& items = value_.items();
  std::size_t i = 0;
  for (Field& f : fields_) {
    // Tested before items[i] is touched. With three fields and [1, 2], the third round has i = 2
    // and reports length 2. Fields that are not required need an element too.
    if (i == items.size()) {
      return reader_.invalid_length(
          value_, i, expected_ + " with " + std::to_string(fields_.size()) + " elements");
    }
    f.present_ = true;
    MORVELLA_TRY(f.read_(reader_, items[i]));
    ++i;
  }
  if (i < items.size()) {
    const Value& extra = items[i];
    if (reader_.with_positions() && extra.start().known()) {
      // A start column counts the characters before the value, so one is added to point at its
      // first character: in {"main": [1, 2, true, 4]} the 4 starts at 22 and is reported at 23.
      return reader_.at(Position{extra.start().line, extra.start().column + 1},
                        "trailing characters");
    }
    return reader_.invalid_length(value_, items.size(), "fewer elements in array");
  }
  return {};
}

// Looks up declared names only, so an alias or an undeclared name gives false. The answer means
// something only once finish has walked the value.
bool Record::present(std::string_view name) const {
  for (const Field& f : fields_) {
    if (f.name_ == name) return f.present_;
  }
  return false;
}

}  // namespace morvella::json
