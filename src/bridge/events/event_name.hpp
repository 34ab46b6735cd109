#pragma once
// Event names: every character a Unicode letter or digit, or one of "-", "/", ":", "_". The
// empty name is valid. Names are placed unescaped between single quotes in delivery scripts,
// which is safe only because of this rule.
//
//   check_event_name("host://resize");   // ok
//   check_event_name("a.b");             // "only alphanumeric, '-', '/', ':', '_' permitted …"

#include <string_view>

#include "support/result.hpp"

namespace morvella::bridge {

Status check_event_name(std::string_view name);

}  // namespace morvella::bridge
