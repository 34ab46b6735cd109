// Feeds arbitrary bytes to the text readers of support/ and checks the round trips that must
// hold: whatever a reader accepts, its writer gives back (exactly, or as an equal value).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/base64.hpp"
#include "support/glob.hpp"
#include "support/media_type.hpp"
#include "support/percent_encoding.hpp"
#include "support/rfc3339.hpp"
#include "support/semver.hpp"
#include "support/utf8.hpp"
#include "support/z85.hpp"

namespace {

// Runs the text readers on the fuzzed bytes and aborts with the name of the broken rule when
// reading and writing disagree. A text that a reader refuses is no failure and just ends that part
// of the check. The Base64, Z85 and percent checks also take the input as raw bytes to encode and
// decode again. The checks share no state, so their order does not matter.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "round trip broken: %s\n", what);
    std::abort();
  }
}

// Reduces a comparison result to -1, 0 or 1, so that two results are compared by direction and not
// by size.
int sign(int value) { return (value > 0) - (value < 0); }

void fuzz_semver(std::string_view text, std::string_view other_text) {
  auto version = morvella::parse_semver(text);
  if (!version) {
    check(!version.error().message.empty(), "semver error has a text");
    return;
  }
  // Demands the exact text, so the parser must refuse any spelling that the writer would not
  // reproduce.
  check(morvella::to_string(*version) == text, "semver parse then write gives the text");
  check(morvella::compare_with_build(*version, *version) == 0, "semver equals itself");
  auto other = morvella::parse_semver(other_text);
  if (!other) return;
  int forward = morvella::compare_with_build(*version, *other);
  check(sign(forward) == -sign(morvella::compare_with_build(*other, *version)),
        "semver order is antisymmetric");
  check((forward == 0) == (*version == *other), "semver order is zero only for equal versions");
  int precedence = morvella::compare_precedence(*version, *other);
  // Versions such as 1.0.0+a and 1.0.0+b may tie here and still differ in forward, but a
  // precedence that is not zero must point the same way.
  check(precedence == 0 || sign(precedence) == sign(forward), "build metadata only breaks ties");
}

void fuzz_rfc3339(std::string_view text) {
  auto when = morvella::parse_rfc3339(text);
  if (!when) return;
  auto written = morvella::format_rfc3339(*when);
  check(written.has_value(), "a parsed date-time can be written");
  auto again = morvella::parse_rfc3339(*written);
  // Compares values and not texts, because RFC 3339 allows several spellings of one date-time,
  // such as "T" and "t".
  check(again && *again == *when, "date-time write then parse gives the same value");
}

void fuzz_base64(std::string_view text) {
  auto bytes = morvella::base64_decode(text);
  // Only the canonical spelling may be accepted, since re-encoding has to give back the very same
  // text.
  if (bytes) check(morvella::base64_encode(*bytes) == text, "base64 decode then encode");
  auto back = morvella::base64_decode(morvella::base64_encode(text));
  check(back && *back == text, "base64 encode then decode");
}

void fuzz_z85(std::string_view text) {
  auto bytes = morvella::z85_decode(text);
  if (bytes) {
    auto encoded = morvella::z85_encode(*bytes);
    check(encoded && *encoded == text, "z85 decode then encode");
  }
  auto encoded = morvella::z85_encode(text);
  // Encoding must succeed for 0, 4 or 8 bytes and fail for 7.
  check(encoded.has_value() == (text.size() % 4 == 0), "z85 encodes whole groups only");
  if (encoded) {
    auto back = morvella::z85_decode(*encoded);
    check(back && *back == text, "z85 encode then decode");
  }
}

void fuzz_media_type(std::string_view text) {
  auto type = morvella::parse_media_type(text);
  if (!type) return;
  auto again = morvella::parse_media_type(morvella::to_string(*type));
  check(again && *again == *type, "media type write then parse gives the same value");
}

void fuzz_percent_and_glob(std::string_view text, std::string_view other_text) {
  std::string decoded = morvella::percent_decode_lossy(text);
  check(morvella::utf8::is_valid(decoded), "lossy decoding gives valid UTF-8");
  std::string code_points;
  // The loop has no step of its own: next_lossy has to move i forward.
  for (std::size_t i = 0; i < text.size();) {
    morvella::utf8::append(code_points, morvella::utf8::next_lossy(text, i));
  }
  check(code_points == morvella::utf8::to_valid(text), "one lossy policy, step by step or whole");
  // Without '%' in the set, the text "%41" would pass unchanged and decode to "A"; encoded as
  // "%2541" it comes back intact.
  auto set = morvella::PercentEncodeSet::controls().with('+').with('%');
  check(morvella::percent_decode(morvella::percent_encode(text, set)) == text,
        "percent encode then decode");
  auto pattern = morvella::GlobPattern::compile(text);
  if (pattern) {
    (void)pattern->matches(other_text);
    // Any other character, a lone ']' included, has to stand for itself.
    if (text.find_first_of("*?[") == std::string_view::npos) {
      check(pattern->matches(text), "a pattern without wildcards matches itself");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // A second text for the two-argument checks: what follows the first line break.
  std::size_t newline = text.find('\n');
  std::string_view first = newline == std::string_view::npos ? text : text.substr(0, newline);
  std::string_view second =
      newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);

  // For "1.2.3\n1.2.4" the second call compares the two versions, while this one passes the text
  // with its line break. Without a line break both calls do the same.
  fuzz_semver(text, second);
  fuzz_semver(first, second);
  fuzz_rfc3339(text);
  fuzz_base64(text);
  fuzz_z85(text);
  fuzz_media_type(text);
  fuzz_percent_and_glob(first, second);
  return 0;
}
