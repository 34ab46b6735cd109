/*
 * Checks which labels are accepted and the exact wording of the error messages.
 */
#include "window/labels.hpp"

#include <gtest/gtest.h>

namespace morvella::window {
namespace {

// Spelled out again rather than shared with the implementation, so a change of wording there fails
// the test.
constexpr const char* kInvalid =
    "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.";

TEST(WindowLabel, Validation) {
  // The last three entries are malformed UTF-8: bytes that never occur in it, a truncated
  // sequence, and an overlong form of "/", a character that is allowed when encoded properly.
  const std::pair<const char*, bool> cases[] = {
      {"main", true},      {"a-b/c:d_e", true}, {"Fenster2", true},  {"ventana-ñ", true},
      {"окно", true},      {"窗口", true},      {"٣", true},         {"bad label", false},
      {"quote\"", false},  {"dot.", false},     {"emoji😀", false},   {"tab\t", false},
      {"\xff\xfe", false}, {"\xc3", false},     {"\xc0\xaf", false},
  };
  for (const auto& [label, valid] : cases) {
    auto status = validate_label(label);
    EXPECT_EQ(status.has_value(), valid) << label;
    if (!status) {
      EXPECT_EQ(status.error().message, kInvalid);
    }
  }
}

TEST(WindowLabel, AlreadyExistsTexts) {
  EXPECT_EQ(window_exists_message("main"), "a window with label `main` already exists");
  EXPECT_EQ(webview_exists_message("main"), "a webview with label `main` already exists");
}

}  // namespace
}  // namespace morvella::window
