#pragma once
// JSON documents: a strict parser that keeps every member (duplicates included) and where each
// value sits in the text, plus compact and two-space pretty writers. `Value` is the one model
// the program hands through its boundaries (command calls and answers, component settings,
// manifests) and the only JSON type of production code. Messages written often are made by
// json_builder.hpp straight into text. JSON written into the page scripts and the load-failure
// page goes through script_literal(); answers and event payloads evaluated in a page stay as they
// are, JSON being a subset of script. Tests that write expected documents with a third-party
// library's literals convert them through the header in support/testing/.
//
//   auto doc = morvella::json::parse(R"({"a": 1, "a": 2})");
//   if (!doc) return doc.error();     // e.g. "trailing characters at line 1 column 18"
//   doc->members().size();            // 2: both "a" members are kept
//   doc->find("a")->as_unsigned();    // 1: find() returns the first occurrence
//   json::Value plain = morvella::json::sorted_by_key(*doc);     // later duplicate wins
//   std::string text = morvella::json::write_pretty(plain);     // "{\n  \"a\": 2\n}"
//
// Typed reading of records (missing/duplicate field texts) lives in json_reader.hpp.
//
// Numbers keep their JSON form: an integer without fraction or exponent is an unsigned 64-bit
// value when it is not negative and fits, a signed 64-bit value when negative and it fits, and a
// double otherwise ("-0" is the double -0.0). Parse failures read "<what> at line L column C".

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/result.hpp"

namespace morvella::json {

// Line and column as reported in failure texts; line 0 means "not from a text".
struct Position {
  std::uint32_t line = 0;
  std::uint32_t column = 0;
  bool known() const { return line != 0; }
  bool operator==(const Position&) const = default;
};

struct Member;

class Value {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    array,
    object
  };

  Value() = default;  // null
  static Value boolean(bool b);
  static Value unsigned_integer(std::uint64_t n);
  static Value signed_integer(
      std::int64_t n);  // negative values; non-negative ones become unsigned
  static Value floating(double d);
  static Value string(std::string s);
  static Value array(std::vector<Value> items);
  static Value object(std::vector<Member> members);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_bool() const { return kind_ == Kind::boolean; }
  bool is_number() const {
    return kind_ == Kind::unsigned_integer || kind_ == Kind::signed_integer ||
           kind_ == Kind::floating;
  }
  bool is_integer() const {
    return kind_ == Kind::unsigned_integer || kind_ == Kind::signed_integer;
  }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_object() const { return kind_ == Kind::object; }

  // Accessors; each expects the matching kind (checked with assert).
  bool as_bool() const;
  std::uint64_t as_unsigned() const;
  std::int64_t as_signed() const;
  double as_double() const;  // any number
  const std::string& as_string() const;
  const std::vector<Value>& items() const;     // empty unless an array
  const std::vector<Member>& members() const;  // in text order, duplicates kept; empty unless
                                               // an object
  std::vector<Value>& items();                 // arrays only
  std::vector<Member>& members();              // objects only

  // First / last member with this key, or nullptr (also when this is not an object).
  const Value* find(std::string_view key) const;
  const Value* find_last(std::string_view key) const;

  // Where the value sits in the text it was parsed from (unknown for built values):
  // `start` counts the characters before the value on its line, `end` those up to and
  // including its last character.
  Position start() const { return start_; }
  Position end() const { return end_; }
  void set_span(Position start, Position end) {
    start_ = start;
    end_ = end;
  }

  // Structural equality (positions ignored, member order and duplicates significant).
  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::null;
  union {
    bool b;
    std::uint64_t u;
    std::int64_t i;
    double d;
  } scalar_{};
  // One payload at a time keeps values small, which matters for large arrays.
  std::variant<std::monostate, std::string, std::vector<Value>, std::vector<Member>> payload_;
  Position start_;
  Position end_;
};

struct Member {
  Member() = default;
  Member(std::string k, Value v, Position end = {})
      : key(std::move(k)), value(std::move(v)), key_end(end) {}

  std::string key;
  Value value;
  Position key_end;  // after the key and the white space that follows it
  friend bool operator==(const Member& a, const Member& b) {
    return a.key == b.key && a.value == b.value;
  }
};

// Parses exactly one JSON value; only white space may follow it ("trailing characters").
// Nesting deeper than 127 levels fails with "recursion limit exceeded".
Result<Value> parse(std::string_view text);
// Whether `text` is one JSON value, with the parser's failure text when it is not.
Status check(std::string_view text);

// The value with the members of every object sorted by key (bytewise), the later of two equal
// keys kept: the form of a document whose member order carries no meaning.
Value sorted_by_key(Value value);

// Writers. Compact: no white space. Pretty: two spaces per level, `"name": value`, one member or
// element per line, empty containers as `{}` / `[]`, no final line break. Strings are UTF-8 with
// only '"', '\\' and control characters escaped; invalid UTF-8 is replaced by U+FFFD. Doubles use
// the shortest text that reads back exactly ("1.0", "0.25", "1e20"); NaN and infinities as null.
std::string write_compact(const Value& value);
std::string write_pretty(const Value& value);

// Appending forms of the compact writer and of quote(), for texts made piece by piece.
void append_compact(std::string& out, const Value& value);
void append_quoted(std::string& out, std::string_view text);

// A JSON text made fit to stand in a page script, also inside an HTML <script> element: "<", ">"
// and "&" (which could close the element or open a comment there) and U+2028 / U+2029 (which
// end a string literal in older engines) become their \u escapes. Outside strings a JSON text
// holds none of them, and inside strings the escapes mean the same characters, so the value
// reads back unchanged.
std::string script_literal(std::string_view json_text);
std::string script_literal(const Value& value);

// Text pieces shared with the typed reader.
std::string format_double(double d);       // "1.5", "2.0", "1e20", "-0.0"
std::string quote(std::string_view text);  // JSON string literal

}  // namespace morvella::json
