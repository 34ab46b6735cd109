// The JSON value tree.

#include <algorithm>
#include <cassert>

#include "support/json.hpp"

namespace morvella::json {

// kind_ says where the value lives: numbers and booleans in scalar_, strings and containers in
// payload_. The factories set both together, and the accessors rely on that.
Value Value::boolean(bool b) {
  Value v;
  v.kind_ = Kind::boolean;
  v.scalar_.b = b;
  return v;
}

Value Value::unsigned_integer(std::uint64_t n) {
  Value v;
  v.kind_ = Kind::unsigned_integer;
  v.scalar_.u = n;
  return v;
}

// Non-negative numbers take the unsigned kind, so 5 has one form whichever factory made it;
// otherwise operator== would see two kinds and call them unequal.
Value Value::signed_integer(std::int64_t n) {
  if (n >= 0) return unsigned_integer(static_cast<std::uint64_t>(n));
  Value v;
  v.kind_ = Kind::signed_integer;
  v.scalar_.i = n;
  return v;
}

Value Value::floating(double d) {
  Value v;
  v.kind_ = Kind::floating;
  v.scalar_.d = d;
  return v;
}

Value Value::string(std::string s) {
  Value v;
  v.kind_ = Kind::string;
  v.payload_ = std::move(s);
  return v;
}

Value Value::array(std::vector<Value> items) {
  Value v;
  v.kind_ = Kind::array;
  v.payload_ = std::move(items);
  return v;
}

Value Value::object(std::vector<Member> members) {
  Value v;
  v.kind_ = Kind::object;
  v.payload_ = std::move(members);
  return v;
}

bool Value::as_bool() const {
  assert(kind_ == Kind::boolean);
  return scalar_.b;
}

std::uint64_t Value::as_unsigned() const {
  assert(kind_ == Kind::unsigned_integer);
  return scalar_.u;
}

// Fits negative numbers only, since signed_integer stores the rest as unsigned.
std::int64_t Value::as_signed() const {
  assert(kind_ == Kind::signed_integer);
  return scalar_.i;
}

// Accepts all three number kinds; integers beyond 2^53 may be rounded.
double Value::as_double() const {
  switch (kind_) {
    case Kind::unsigned_integer:
      return static_cast<double>(scalar_.u);
    case Kind::signed_integer:
      return static_cast<double>(scalar_.i);
    case Kind::floating:
      return scalar_.d;
    default:
      assert(false && "not a number");
      return 0;
  }
}

const std::string& Value::as_string() const {
  assert(kind_ == Kind::string);
  return std::get<std::string>(payload_);
}

// A value of another kind yields a shared empty list, so readers can loop without checking the
// kind. The mutable overloads require the right kind instead, since a caller must not write into
// that shared list.
const std::vector<Value>& Value::items() const {
  static const std::vector<Value> kNone;
  const auto* items = std::get_if<std::vector<Value>>(&payload_);
  return items != nullptr ? *items : kNone;
}

const std::vector<Member>& Value::members() const {
  static const std::vector<Member> kNone;
  const auto* members = std::get_if<std::vector<Member>>(&payload_);
  return members != nullptr ? *members : kNone;
}

std::vector<Value>& Value::items() {
  assert(kind_ == Kind::array);
  return std::get<std::vector<Value>>(payload_);
}

std::vector<Member>& Value::members() {
  assert(kind_ == Kind::object);
  return std::get<std::vector<Member>>(payload_);
}

// Returns the first match, or null when the key is absent or this is not an object. The pointer
// goes into the tree and lasts only while the members stay in place.
const Value* Value::find(std::string_view key) const {
  for (const Member& m : members()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

const Value* Value::find_last(std::string_view key) const {
  const std::vector<Member>& all = members();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

// Numbers are equal only within one kind: unsigned 1 differs from floating 1.0. Floating values
// follow ==, so NaN is unequal to itself. Objects compare in member order.
bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::null:
      return true;
    case Value::Kind::boolean:
      return a.scalar_.b == b.scalar_.b;
    case Value::Kind::unsigned_integer:
      return a.scalar_.u == b.scalar_.u;
    case Value::Kind::signed_integer:
      return a.scalar_.i == b.scalar_.i;
    case Value::Kind::floating:
      return a.scalar_.d == b.scalar_.d;
    case Value::Kind::string:
    case Value::Kind::array:
    case Value::Kind::object:
      return a.payload_ == b.payload_;
  }
  return false;
}

Value sorted_by_key(Value value) {
  if (value.is_array()) {
    for (Value& item : value.items()) item = sorted_by_key(std::move(item));
  } else if (value.is_object()) {
    std::vector<Member>& members = value.members();
    // The sort must be stable: b:1, a:2, b:3 becomes a:2, b:1, b:3, so equal keys are neighbours
    // in their old order and the loop below, overwriting the back of kept, ends with b:3.
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.key < b.key; });
    std::vector<Member> kept;
    kept.reserve(members.size());
    for (Member& member : members) {
      member.value = sorted_by_key(std::move(member.value));
      if (!kept.empty() && kept.back().key == member.key) {
        kept.back() = std::move(member);  // the later of two equal keys wins
      } else {
        kept.push_back(std::move(member));
      }
    }
    // members refers into value, so this puts the reduced list into the result.
    members = std::move(kept);
  }
  return value;
}

}  // namespace morvella::json
