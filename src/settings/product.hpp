#pragma once
// The product's own choices, written down once: every other file takes them from here.

#include <string_view>

namespace morvella::product {

inline constexpr std::string_view kProductName = "Morvella";
inline constexpr std::string_view kVersion = "1.0.0";
inline constexpr std::string_view kDescription = "Morvella \xE2\x80\x94 Restaurant OS desktop app";
inline constexpr std::string_view kPackageName = "morvella";

// The restaurant-management web application that the main window shows.
inline constexpr std::string_view kWebAppUrl = "https://app.morvella.com/";

// Names the per-user directories (~/.config/<identifier>, ...).
inline constexpr std::string_view kIdentifier = "com.morvella.desktop";

// Where the updater fetches the signed release manifest.
inline constexpr std::string_view kUpdateEndpoint =
    "https://releases.morvella.com/morvella/desktop/releases/latest/download/latest.json";

// The release signer's minisign public key file, Base64 encoded (its secret half is kept outside
// the project).
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgMzZFNUQ0QkEzM0RGNzdDRgpSV1RQZDk4enV0VGxO"
    "cUFreUNHUDVYMWRTWXphNmxiN0lyUUpkblBidmpVZ0RoMHA0UDhROVMvbwo=";

}  // namespace morvella::product
