/*
 * Parses a page's shortcut text into a native key description. The text is split into tokens;
 * those before the last must be modifiers and set flags, while the last must be the key. The key
 * is tried as plus or minus, then as a named key, then as one printable character. A refusal
 * quotes the whole text as given.
 */
#include "bridge/catalogue/menu/accelerator.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>

namespace morvella::bridge::catalogue {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Named keys by their lower-case spelling, to the name the native layer knows.
const std::map<std::string, std::string>& named_keys() {
  // Built once, on first use, and shared by later calls.
  static const std::map<std::string, std::string> keys = [] {
    std::map<std::string, std::string> map{
        {"enter", "Enter"},         {"return", "Enter"},   {"escape", "Escape"},
        {"esc", "Escape"},          {"space", "Space"},    {"tab", "Tab"},
        {"backspace", "Backspace"}, {"delete", "Delete"},  {"insert", "Insert"},
        {"home", "Home"},           {"end", "End"},        {"pageup", "PageUp"},
        {"pagedown", "PageDown"},   {"up", "Up"},          {"down", "Down"},
        {"left", "Left"},           {"right", "Right"},    {"arrowup", "Up"},
        {"arrowdown", "Down"},      {"arrowleft", "Left"}, {"arrowright", "Right"}};
    for (int n = 1; n <= 24; ++n) map["f" + std::to_string(n)] = "F" + std::to_string(n);
    return map;
  }();
  return keys;
}

// Sets the modifier `name` names; false when it is none.
bool apply_modifier(const std::string& name, native::KeyEquivalent& key) {
  if (name == "cmdorctrl" || name == "commandorcontrol" || name == "cmd" || name == "command" ||
      name == "super" || name == "meta") {
    key.command = true;
  } else if (name == "ctrl" || name == "control") {
    key.control = true;
  } else if (name == "alt" || name == "option") {
    key.option = true;
  } else if (name == "shift") {
    key.shift = true;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Result<native::KeyEquivalent> parse_accelerator(std::string_view text) {
  auto refuse = [&](const std::string& reason) -> Error {
    return Error{"invalid accelerator `" + std::string(text) + "`: " + reason};
  };
  // Split at "+", except that a "+" right after another separator (or alone) is the key itself.
  std::vector<std::string> tokens;
  std::string current;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // "Ctrl++" gives "Ctrl" and "+": the first plus ends a token, the second finds `current` empty
    // and becomes the key.
    if (c == '+' && !current.empty()) {
      tokens.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  // Reached by an empty text and by one that ends in a separator, such as "Ctrl+".
  if (current.empty()) return refuse("no key");
  tokens.push_back(current);

  native::KeyEquivalent key;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    std::string name = lower(tokens[i]);
    // Inner spaces do not count, so "Cmd Or Ctrl" matches; the refusal still quotes the token as
    // typed.
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    if (!apply_modifier(name, key)) return refuse("unknown modifier `" + tokens[i] + "`");
  }
  std::string last = tokens.back();
  std::string name = lower(last);
  if (name == "plus") {
    key.key = '+';
  } else if (name == "minus") {
    key.key = '-';
  } else if (auto found = named_keys().find(name); found != named_keys().end()) {
    // A space is not a graphic character, so that key has to be written "Space".
    key.named_key = found->second;
  } else if (last.size() == 1 && std::isgraph(static_cast<unsigned char>(last[0]))) {
    // Both "S" and "s" give 's'; Shift comes only from its modifier.
    key.key = static_cast<char>(std::tolower(static_cast<unsigned char>(last[0])));
  } else if (apply_modifier(name, key)) {
    return refuse("no key");
  } else {
    return refuse("unknown key `" + last + "`");
  }
  return key;
}

}  // namespace morvella::bridge::catalogue
