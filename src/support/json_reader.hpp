#pragma once
// Typed reading of JSON into records, with the failure texts every reader of the program shares:
//   "missing field `pubkey`", "duplicate field `version`",
//   "invalid type: string \"abc\", expected u32", "invalid value: integer `-1`, expected u32",
//   "invalid length 9, expected struct SavedWindowState with 10 elements",
//   "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`",
// followed by " at line L column C" when the value was read from a text (read_text), and
// without it when read from a value (read_value).
//
// A record declares its fields in a `read_json` function found next to it:
//
//   struct UpdaterSettings { std::vector<std::string> endpoints; std::string pubkey;
//                            bool insecure = false; std::optional<std::string> note; };
//
//   morvella::Status read_json(const json::Reader& r, const json::Value& v, UpdaterSettings& s) {
//     json::Record rec(r, v, "struct UpdaterSettings");
//     rec.optional("endpoints", s.endpoints);            // absent: keeps the default
//     rec.required("pubkey", s.pubkey);                  // absent: "missing field `pubkey`"
//     rec.optional("dangerousInsecureTransportProtocol", s.insecure)
//         .alias("dangerous-insecure-transport-protocol");   // both given: duplicate field
//     rec.optional("note", s.note);                      // std::optional: null or absent = none
//     rec.field("version", [&](const json::Reader& r, const json::Value& v) -> Status {
//       std::string text;
//       MORVELLA_TRY(json::read(r, v, text));
//       if (text.empty()) return r.custom(v, "empty version");   // positioned failure
//       return {};
//     }).required();
//     return rec.finish();       // unknown members skipped; a member given twice is an error
//   }
//
//   Result<UpdaterSettings> s = json::read_text<UpdaterSettings>(file_text);
//   Result<UpdaterSettings> s = json::read_value<UpdaterSettings>(parsed_value);
//
// Maps (std::map<std::string, T>) keep the later of two equal keys (read_map lets a caller keep
// the first or refuse instead); records refuse duplicates.

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/json.hpp"

namespace morvella::json {

// Words the failure texts; adds positions when reading a parsed text.
class Reader {
 public:
  explicit Reader(bool with_positions = false) : with_positions_(with_positions) {}
  bool with_positions() const { return with_positions_; }

  Error invalid_type(const Value& found, std::string_view expected) const;
  Error invalid_value(const Value& found, std::string_view expected) const;
  Error invalid_length(const Value& array, std::size_t length, std::string_view expected) const;
  Error unknown_variant(const Value& found, const std::vector<std::string_view>& variants) const;
  Error missing_field(const Value& object, std::string_view name) const;
  Error duplicate_field(const Member& member, std::string_view name) const;
  // Any other failure about a value, placed like the reader's own failures.
  Error custom(const Value& at, std::string text) const;
  // `text` with the position suffix, when positions are on and known.
  Error at(Position position, std::string text) const;

  // How a found value is named in "invalid type" texts: "null", "boolean `true`",
  // "integer `5`", "floating point `1.5`", "string \"abc\"", "sequence", "map".
  static std::string describe(const Value& found);

 private:
  bool with_positions_;
};

// --- reading plain values ---------------------------------------------------------------------

// Containers of any readable type (declared first so that they can nest in any order).
template <class T>
Status read(const Reader& r, const Value& v, std::optional<T>& out);
template <class T>
Status read(const Reader& r, const Value& v, std::vector<T>& out);
template <class T>
Status read(const Reader& r, const Value& v, std::map<std::string, T, std::less<>>& out);
template <class T>
Status read(const Reader& r, const Value& v, std::map<std::string, T>& out);

Status read(const Reader& r, const Value& v, bool& out);         // expected "a boolean"
Status read(const Reader& r, const Value& v, double& out);       // any number; "f64"
Status read(const Reader& r, const Value& v, std::string& out);  // "a string"
Status read(const Reader& r, const Value& v, Value& out);        // anything

// Integers: exact range check, "u8" ... "u64", "i8" ... "i64".
Status read_integer(const Reader& r, const Value& v, std::uint64_t max, std::uint64_t& out,
                    std::string_view expected);
Status read_integer(const Reader& r, const Value& v, std::int64_t min, std::int64_t max,
                    std::int64_t& out, std::string_view expected);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Status
    read(const Reader& r, const Value& v, T& out) {
  static constexpr const char* kNames[2][4] = {{"u8", "u16", "u32", "u64"},
                                               {"i8", "i16", "i32", "i64"}};
  constexpr int size_index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  if constexpr (std::is_signed_v<T>) {
    std::int64_t n = 0;
    MORVELLA_TRY(read_integer(r, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), n,
                              kNames[1][size_index]));
    out = static_cast<T>(n);
  } else {
    std::uint64_t n = 0;
    MORVELLA_TRY(read_integer(r, v, std::numeric_limits<T>::max(), n, kNames[0][size_index]));
    out = static_cast<T>(n);
  }
  return {};
}

// Records: a `read_json(const Reader&, const Value&, T&)` found by argument-dependent lookup.
template <class T>
requires requires(const Reader& r, const Value& v, T& out) {
  { read_json(r, v, out) } -> std::same_as<Status>;
}
Status read(const Reader& r, const Value& v, T& out) { return read_json(r, v, out); }

template <class T>
Status read(const Reader& r, const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  MORVELLA_TRY(read(r, v, value));
  out = std::move(value);
  return {};
}

template <class T>
Status read(const Reader& r, const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return r.invalid_type(v, "a sequence");
  std::vector<T> items;
  items.reserve(v.items().size());
  for (const Value& item : v.items()) {
    T value{};
    MORVELLA_TRY(read(r, item, value));
    items.push_back(std::move(value));
  }
  out = std::move(items);
  return {};
}

// What a map does with a key that occurs twice. Every value is read either way, so a bad
// value fails even when a later duplicate would replace it.
enum class Duplicates { keep_last, keep_first, refuse };

// Maps from an object; a refused duplicate fails with "duplicate field `key`".
template <class T>
Status read_map(const Reader& r, const Value& v, std::map<std::string, T, std::less<>>& out,
                Duplicates duplicates) {
  if (!v.is_object()) return r.invalid_type(v, "a map");
  std::map<std::string, T, std::less<>> map;
  for (const Member& m : v.members()) {
    T value{};
    MORVELLA_TRY(read(r, m.value, value));
    auto [it, inserted] = map.try_emplace(m.key, std::move(value));
    if (inserted) continue;
    if (duplicates == Duplicates::refuse) return r.duplicate_field(m, m.key);
    if (duplicates == Duplicates::keep_last) it->second = std::move(value);
  }
  out = std::move(map);
  return {};
}

// Plain map reading keeps the later of two equal keys.
template <class T>
Status read(const Reader& r, const Value& v, std::map<std::string, T, std::less<>>& out) {
  return read_map(r, v, out, Duplicates::keep_last);
}
template <class T>
Status read(const Reader& r, const Value& v, std::map<std::string, T>& out) {
  std::map<std::string, T, std::less<>> map;
  MORVELLA_TRY(read(r, v, map));
  out = std::map<std::string, T>(std::make_move_iterator(map.begin()),
                                 std::make_move_iterator(map.end()));
  return {};
}

// A string naming one of `variants`; yields its index.
Result<std::size_t> read_variant(const Reader& r, const Value& v,
                                 const std::vector<std::string_view>& variants);

// --- records ------------------------------------------------------------------------------------

using FieldReader = std::function<Status(const Reader&, const Value&)>;

class Field {
 public:
  Field(std::string name, FieldReader read) : name_(std::move(name)), read_(std::move(read)) {}
  Field& alias(std::string other) {
    aliases_.push_back(std::move(other));
    return *this;
  }
  Field& required(bool on = true) {
    required_ = on;
    return *this;
  }
  const std::string& name() const { return name_; }
  bool present() const { return present_; }  // after Record::finish

 private:
  friend class Record;
  bool matches(std::string_view key) const;

  std::string name_;
  std::vector<std::string> aliases_;
  FieldReader read_;
  bool required_ = false;
  bool present_ = false;
};

class Record {
 public:
  // `expected` names the record in "invalid type" texts, e.g. "struct SavedWindowState".
  Record(const Reader& r, const Value& v, std::string expected)
      : reader_(r), value_(v), expected_(std::move(expected)) {}

  Field& field(std::string name, FieldReader read) {
    return fields_.emplace_back(std::move(name), std::move(read));
  }
  template <class T>
  Field& optional(std::string name, T& out) {
    return field(std::move(name),
                 [&out](const Reader& r, const Value& v) { return read(r, v, out); });
  }
  template <class T>
  Field& required(std::string name, T& out) {
    return optional(std::move(name), out).required();
  }
  // Also accept a JSON array holding every field's value in declaration order.
  Record& accept_array_form() {
    array_form_ = true;
    return *this;
  }

  // Reads the members in text order: unknown ones are skipped, a field met twice (under any of
  // its spellings) fails, then the first absent required field (in declaration order) fails.
  Status finish();
  bool present(std::string_view name) const;

 private:
  Status finish_array();

  Reader reader_;
  const Value& value_;
  std::string expected_;
  std::deque<Field> fields_;  // stable references for chained calls
  bool array_form_ = false;
};

// --- entry points -------------------------------------------------------------------------------

template <class T>
Result<T> read_value(const Value& v) {
  T out{};
  MORVELLA_TRY(read(Reader(false), v, out));
  return out;
}

template <class T>
Result<T> read_text(std::string_view text) {
  Value v = MORVELLA_TRY(parse(text));
  T out{};
  MORVELLA_TRY(read(Reader(true), v, out));
  return out;
}

}  // namespace morvella::json
