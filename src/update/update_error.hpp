#pragma once
// The error value of the whole self-update subsystem: one text, which is what the page receives.
// Texts of the HTTP client, the JSON reader, the version, date and URL parsers, the Base64
// decoder and the archive reader pass through unchanged; the updater's own texts are here.

#include <string_view>

#include "support/result.hpp"

namespace morvella::update {

using UpdateError = Error;

namespace texts {

// Settings and options.
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoExtractPath =
    "Failed to determine updater package extract path.";

// The check.
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kMissingUrl =
    "the `url` field was not set on the updater response";
inline constexpr std::string_view kMissingSignature =
    "the `signature` field was not set on the updater response";

// Signature verification.
inline constexpr std::string_view kInvalidMinisign = "Invalid encoding in minisign data";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

// Installation.
inline constexpr std::string_view kMoveIntoPlaceFailed = "Failed to move the new app into place";

}  // namespace texts

}  // namespace morvella::update
