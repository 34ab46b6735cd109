// Feeds arbitrary bytes to the readers of update manifests, minisign signature files and public
// key files. The first byte picks the reader; the rest is its input. Beyond not crashing, what a
// reader accepts must hold together: a manifest's version writes back to a version that parses
// again, and a signature file that reads also passes through its Base64 form unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/base64.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"

namespace {

using namespace morvella;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

// A fixed, well-formed key so that signature texts can go all the way to the cryptographic check.
constexpr std::string_view kPublicKeyText =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzZFNUQ0QkEzM0RGNzdDRgpSV1RQZDk4enV0VGxO"
    "cUFreUNHUDVYMWRTWXphNmxiN0lyUUpkblBidmpVZ0RoMHA0UDhROVMvbwo=";

void fuzz_manifest(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return;
  auto manifest = update::read_update_manifest(*parsed);
  if (!manifest) {
    check(!manifest.error().message.empty(), "manifest failure has a text");
    return;
  }
  check(parse_semver(to_string(manifest->version)).has_value(), "version writes back");
  check(manifest->is_static() || (manifest->url && manifest->signature), "dynamic form complete");
  for (auto rule : {update::ComparisonRule::newer, update::ComparisonRule::different}) {
    update::UpdaterOptions options;
    options.current_version = SemVer{1, 0, 0, "", ""};
    options.rule = rule;
    auto decided = update::decide_update(options, *manifest, *parsed);
    if (decided && *decided) {
      check((*decided)->version == to_string(manifest->version), "offer names the version");
      json::write_compact((*decided)->raw_manifest);
    }
  }
}

void fuzz_signature(std::string_view text) {
  auto file = update::read_signature_file(text);
  if (file) {
    check(file->algorithm[0] == 'E', "signature tag");
    auto again = update::decode_signature(base64_encode(text));
    // The configured form must also be UTF-8; the file reader alone does not ask for that.
    check(static_cast<bool>(again) == utf8::is_valid(text), "Base64 form reads alike");
    check(!again || again->trusted_comment == file->trusted_comment, "same trusted comment");
  }
  // Whatever the text, as the configured signature it must end in a text, never a crash.
  auto verified = update::verify_update_signature("archive", text, kPublicKeyText);
  check(verified || !verified.error().message.empty(), "verification failure has a text");
  auto wrapped = update::verify_update_signature("archive", base64_encode(text), kPublicKeyText);
  check(!wrapped, "no forged signature verifies");
}

void fuzz_public_key(std::string_view text) {
  auto file = update::read_public_key_file(text);
  if (file) check(file->algorithm[0] == 'E', "key tag");
  auto decoded = update::decode_public_key(text);
  if (decoded) check(update::read_public_key_file(*base64_decode(text)).has_value(), "decode");
  auto as_key = update::SignatureCheck::prepare("", base64_encode(text));
  check(!as_key, "an empty signature never prepares");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      fuzz_manifest(text);
      break;
    case 1:
      fuzz_signature(text);
      break;
    default:
      fuzz_public_key(text);
      break;
  }
  return 0;
}
