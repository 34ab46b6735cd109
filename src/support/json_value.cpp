// The JSON value tree and its conversions to and from nlohmann's values.

#include <algorithm>
#include <cassert>

#include "support/json.hpp"

namespace morvella::json {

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

std::int64_t Value::as_signed() const {
  assert(kind_ == Kind::signed_integer);
  return scalar_.i;
}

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

namespace {

template <class Json>
Json to_json(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      return Json(nullptr);
    case Value::Kind::boolean:
      return Json(value.as_bool());
    case Value::Kind::unsigned_integer:
      return Json(value.as_unsigned());
    case Value::Kind::signed_integer:
      return Json(value.as_signed());
    case Value::Kind::floating:
      return Json(value.as_double());
    case Value::Kind::string:
      return Json(value.as_string());
    case Value::Kind::array: {
      Json out = Json::array();
      for (const Value& item : value.items()) out.push_back(to_json<Json>(item));
      return out;
    }
    case Value::Kind::object: {
      Json out = Json::object();
      for (const Member& m : value.members()) out[m.key] = to_json<Json>(m.value);
      return out;
    }
  }
  return Json(nullptr);
}

template <class Json>
Value from_json(const Json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return Value();
    case nlohmann::json::value_t::boolean:
      return Value::boolean(value.template get<bool>());
    case nlohmann::json::value_t::number_unsigned:
      return Value::unsigned_integer(value.template get<std::uint64_t>());
    case nlohmann::json::value_t::number_integer:
      return Value::signed_integer(value.template get<std::int64_t>());
    case nlohmann::json::value_t::number_float:
      return Value::floating(value.template get<double>());
    case nlohmann::json::value_t::string:
      return Value::string(value.template get_ref<const std::string&>());
    case nlohmann::json::value_t::binary: {
      std::vector<Value> bytes;
      for (std::uint8_t b : value.get_binary()) bytes.push_back(Value::unsigned_integer(b));
      return Value::array(std::move(bytes));
    }
    case nlohmann::json::value_t::array: {
      std::vector<Value> items;
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(from_json(item));
      return Value::array(std::move(items));
    }
    case nlohmann::json::value_t::object: {
      std::vector<Member> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        members.push_back(Member{it.key(), from_json(it.value()), {}});
      }
      return Value::object(std::move(members));
    }
  }
  return Value();
}

}  // namespace

nlohmann::json to_nlohmann(const Value& value) { return to_json<nlohmann::json>(value); }
nlohmann::ordered_json to_ordered(const Value& value) {
  return to_json<nlohmann::ordered_json>(value);
}
Value from_nlohmann(const nlohmann::json& value) { return from_json(value); }
Value from_nlohmann(const nlohmann::ordered_json& value) { return from_json(value); }

Value sorted_by_key(Value value) {
  if (value.is_array()) {
    for (Value& item : value.items()) item = sorted_by_key(std::move(item));
  } else if (value.is_object()) {
    std::vector<Member>& members = value.members();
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
    members = std::move(kept);
  }
  return value;
}

}  // namespace morvella::json
