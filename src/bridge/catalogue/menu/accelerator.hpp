#pragma once
// Keyboard shortcuts of menu items as pages write them: modifiers and one key joined by "+",
// for example "CmdOrCtrl+Shift+S", "Alt+F4" or "Ctrl+=".
//
// Modifiers (case does not matter): "CmdOrCtrl", "CommandOrControl", "Cmd", "Command", "Super"
// and "Meta" are the platform's primary modifier (Command on macOS, Control here); "Ctrl" and
// "Control" the physical Control key; "Alt" and "Option"; "Shift". The key is a letter, a digit,
// one punctuation character, or a named key: "F1" … "F24", "Enter" ("Return"), "Escape" ("Esc"),
// "Space", "Tab", "Backspace", "Delete", "Insert", "Home", "End", "PageUp", "PageDown", "Up",
// "Down", "Left", "Right" (the arrows also as "ArrowUp", …), "Plus" and "Minus".

#include <string_view>

#include "native/menu.hpp"
#include "support/result.hpp"

namespace morvella::bridge::catalogue {

// Fails with "invalid accelerator `{text}`: {reason}".
Result<native::KeyEquivalent> parse_accelerator(std::string_view text);

}  // namespace morvella::bridge::catalogue
