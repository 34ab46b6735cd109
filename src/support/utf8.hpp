#pragma once
// UTF-8 text: one decoder for the whole program, with one lossy policy and a strict form.
//
// Lossy reading follows the WHATWG Encoding standard's UTF-8 decoder: each maximal ill-formed
// subsequence (the longest start of a well-formed sequence that the next byte cannot continue,
// or a single byte that starts none) reads as one U+FFFD. Code that must refuse broken text
// instead (labels, JSON, configured keys) uses the strict entry points.
//
//   utf8::to_valid("a\xE2\x82z") == "a\xEF\xBF\xBDz"   // one U+FFFD for the broken pair
//   utf8::is_valid("\xC0\xAF") == false                 // an overlong form
//   for (std::size_t i = 0; i < text.size();) use(utf8::next_lossy(text, i));

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morvella::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

// One strict step at `at` (which must be before the end): the code point and the bytes it
// takes, or, for an ill-formed sequence, no code point and the length of the maximal
// ill-formed subsequence (1 to 3 bytes).
struct Step {
  std::optional<char32_t> code_point;
  std::size_t length = 0;
};
Step decode(std::string_view text, std::size_t at);

// The code point at `index`, U+FFFD for an ill-formed subsequence; moves `index` past it.
char32_t next_lossy(std::string_view text, std::size_t& index);

// The length of the well-formed start of `text`, and whether all of it is well formed.
std::size_t valid_prefix(std::string_view text);
bool is_valid(std::string_view text);

// `bytes` with each maximal ill-formed subsequence replaced by U+FFFD.
std::string to_valid(std::string_view bytes);
// The same without copying well-formed input: returns `bytes` itself when it is valid,
// otherwise fills `storage` and returns a view of it.
std::string_view to_valid(std::string_view bytes, std::string& storage);

// Appends the encoding of `code_point` (a Unicode scalar value) to `out`.
void append(std::string& out, char32_t code_point);

}  // namespace morvella::utf8
