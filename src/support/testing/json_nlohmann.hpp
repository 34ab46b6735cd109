#pragma once
// Tests build expected documents by hand with nlohmann's literals; these conversions bring them to
// and from `json::Value`, and write them with the program's own writer, so that a test compares
// the texts the program produces. Only tests include this header.
//
//   EXPECT_EQ(json::to_nlohmann(answer), nlohmann::json({{"x", {1}}}));
//   auto settings = json::read_value<Settings>(nlohmann::json::parse(text));
//
// Duplicated keys: the later value wins (kept at the place of the first occurrence in
// ordered_json). nlohmann::json sorts its members, so its written text does too.

#include <nlohmann/json.hpp>

#include "support/json.hpp"
#include "support/json_reader.hpp"

namespace morvella::json {
namespace nlohmann_detail {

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
  using Type = nlohmann::json::value_t;
  switch (value.type()) {
    case Type::null:
    case Type::discarded:
      return Value();
    case Type::boolean:
      return Value::boolean(value.template get<bool>());
    case Type::number_unsigned:
      return Value::unsigned_integer(value.template get<std::uint64_t>());
    case Type::number_integer:
      return Value::signed_integer(value.template get<std::int64_t>());
    case Type::number_float:
      return Value::floating(value.template get<double>());
    case Type::string:
      return Value::string(value.template get_ref<const std::string&>());
    case Type::binary: {
      std::vector<Value> bytes;
      for (std::uint8_t b : value.get_binary()) bytes.push_back(Value::unsigned_integer(b));
      return Value::array(std::move(bytes));
    }
    case Type::array: {
      std::vector<Value> items;
      items.reserve(value.size());
      for (const auto& item : value) items.push_back(from_json(item));
      return Value::array(std::move(items));
    }
    case Type::object: {
      std::vector<Member> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) {
        members.emplace_back(it.key(), from_json(it.value()));
      }
      return Value::object(std::move(members));
    }
  }
  return Value();
}

}  // namespace nlohmann_detail

inline nlohmann::json to_nlohmann(const Value& value) {
  return nlohmann_detail::to_json<nlohmann::json>(value);
}
inline nlohmann::ordered_json to_ordered(const Value& value) {
  return nlohmann_detail::to_json<nlohmann::ordered_json>(value);
}
inline Value from_nlohmann(const nlohmann::json& value) {
  return nlohmann_detail::from_json(value);
}
inline Value from_nlohmann(const nlohmann::ordered_json& value) {
  return nlohmann_detail::from_json(value);
}

inline std::string write_compact(const nlohmann::json& value) {
  return write_compact(from_nlohmann(value));
}
inline std::string write_compact(const nlohmann::ordered_json& value) {
  return write_compact(from_nlohmann(value));
}
inline std::string write_pretty(const nlohmann::json& value) {
  return write_pretty(from_nlohmann(value));
}
inline std::string write_pretty(const nlohmann::ordered_json& value) {
  return write_pretty(from_nlohmann(value));
}

template <class T>
Result<T> read_value(const nlohmann::json& v) {
  return read_value<T>(from_nlohmann(v));
}

}  // namespace morvella::json
