#pragma once
// Media types as written in a Content-Type header ("application/json; charset=utf-8"), read by
// the HTTP grammar: type "/" subtype, then parameters "; name=value" whose value is a token or a
// quoted string. Type, subtype and parameter names are case-insensitive and kept in lower case.
//
//   auto type = parse_media_type("Application/JSON");   // Result<MediaType>
//   type->is("application/json")                        // true: same essence, no parameters
//   parse_media_type("application/json;charset=UTF-8")->is("application/json")   // false

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/result.hpp"

namespace morvella {

struct MediaType {
  std::string type;     // lower case, e.g. "application"
  std::string subtype;  // lower case, e.g. "json"
  // In the order given; names in lower case, values with quotes and escapes removed.
  std::vector<std::pair<std::string, std::string>> parameters;

  // "type/subtype".
  std::string essence() const { return type + "/" + subtype; }
  // True when the essence equals `essence` (compared without regard to case) and there are no
  // parameters: a type with a charset is not plain "application/json".
  bool is(std::string_view essence) const;
  bool operator==(const MediaType&) const = default;
};

// Surrounding spaces and tabs are ignored; empty parameters (";;") are allowed, as the grammar
// allows them. Any other deviation fails with a short text naming the part that is wrong.
Result<MediaType> parse_media_type(std::string_view text);

// "type/subtype" followed by "; name=value" for each parameter, the value quoted when it is not a
// token. Parsing the result gives the same MediaType.
std::string to_string(const MediaType& media_type);

}  // namespace morvella
