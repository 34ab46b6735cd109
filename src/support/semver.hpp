#pragma once
// SemVer 2.0.0 versions: parsing with exact error texts, writing back, precedence and the
// total order (precedence, then build metadata) that the update check uses.
//
//   auto v = parse_semver("1.2.0-rc.1+build.5");   // Result<SemVer>
//   if (!v) return v.error();                       // e.g. "empty string, expected a semver
//   version" to_string(*v) == "1.2.0-rc.1+build.5"; compare_precedence(*v, other) < 0; // build
//   metadata ignored compare_with_build(*v, other) < 0;              // build metadata breaks ties

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated pre-release identifiers without the "-", or empty
  std::string build;  // dot-separated build identifiers without the "+", or empty

  // Field-wise equality: "1.0.0+a" and "1.0.0+b" differ here although their precedence is equal.
  bool operator==(const SemVer&) const = default;
};

// Parses exactly one version, with nothing before or after it (no "v", no white space).
// Major, minor and patch must fit in 64 bits; pre-release numbers may be of any length.
Result<SemVer> parse_semver(std::string_view text);

// "major.minor.patch", then "-pre" and "+build" when present.
std::string to_string(const SemVer& version);

// SemVer 2.0.0 precedence: negative, zero or positive. Build metadata is ignored.
int compare_precedence(const SemVer& a, const SemVer& b);

// Precedence first; when equal, build metadata decides: none is lowest, then identifiers one by
// one (all-digit ones numerically, the one with fewer leading zeros first when numerically equal,
// all-digit below alphanumeric, alphanumeric in ASCII order), a list that is a prefix of the
// other first. Zero only for equal versions.
int compare_with_build(const SemVer& a, const SemVer& b);

}  // namespace morvella
