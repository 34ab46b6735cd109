#pragma once
// Window and web-view labels.

#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::window {

// A label may contain only letters and digits (Unicode ones included) and "-", "/", ":", "_".
Status validate_label(std::string_view label);

std::string window_exists_message(std::string_view label);
std::string webview_exists_message(std::string_view label);

}  // namespace morvella::window
