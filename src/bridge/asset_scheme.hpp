#pragma once
// The application scheme `host`: serves the compiled-in front-end assets of host://localhost.
// A request that finds no asset is answered 500 "asset not found: {path}" with the
// Access-Control-Allow-Origin of the window's own URL.
//
//   asset_path("host://localhost/a/b/?q=1")   // "a/b"
//   asset_path("host://localhost")            // "index.html"
//   native::SchemeResponse r = serve_asset(context.assets, request.url, window_url);

#include <string>
#include <string_view>

#include "native/web_view.hpp"
#include "settings/app_settings.hpp"

namespace morvella::bridge {

// The request URL cut at the first "?" or "#", without its leading "host://localhost" (another
// start gives the empty path), one trailing "/" dropped, percent-decoded (broken UTF-8 becomes
// U+FFFD); the empty path is "index.html", any other loses its leading "/".
std::string asset_path(std::string_view request_url);

// "scheme://host[:port]" of a URL, or "null" when it has no host (or does not parse).
std::string origin_of(std::string_view url);

// Looks the asset up under the path, path + ".html", path + "/index.html", then "index.html".
native::SchemeResponse serve_asset(const settings::AssetSet& assets, std::string_view request_url,
                                   std::string_view window_url);

}  // namespace morvella::bridge
