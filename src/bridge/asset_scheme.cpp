/*
 * Answers requests for the application scheme from the compiled-in assets. serve_asset turns the
 * URL into a path with asset_path, tries a series of file names derived from it, and takes the
 * content type from the name that was found. Because the last candidate is index.html, an unknown
 * path yields that page; the 500 answer appears only when the asset set lacks it too.
 */
#include "bridge/asset_scheme.hpp"

#include <utility>

#include "bridge/call_origin.hpp"
#include "support/percent_encoding.hpp"
#include "support/url/url.hpp"

namespace morvella::bridge {
namespace {

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},      {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},          {".json", "application/json"},
      {".svg", "image/svg+xml"},   {".png", "image/png"},         {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".gif", "image/gif"},         {".webp", "image/webp"},
      {".ico", "image/x-icon"},    {".wasm", "application/wasm"}, {".txt", "text/plain"},
      {".woff2", "font/woff2"},
  };
  for (const auto& [extension, type] : kTypes) {
    // The size test must come first: for a path shorter than the extension the subtraction would
    // wrap around and substr would throw. The comparison is case-sensitive, so "a.PNG" falls
    // through to the generic type.
    if (path.size() >= extension.size() &&
        path.substr(path.size() - extension.size()) == extension) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace

std::string asset_path(std::string_view request_url) {
  // The cut comes before the trailing slash is dropped, so "/a?b/" gives "a" and the slash in the
  // query is ignored.
  std::string_view text = request_url.substr(0, request_url.find_first_of("?#"));
  if (text.starts_with(kApplicationUrl)) {
    text.remove_prefix(kApplicationUrl.size());
  } else {
    text = {};
  }
  if (!text.empty() && text.back() == '/') text.remove_suffix(1);
  std::string path = percent_decode_lossy(text);
  if (path.empty()) return "index.html";
  if (path.front() == '/') path.erase(0, 1);
  return path;
}

std::string origin_of(std::string_view url) {
  auto parsed = url::parse(url);
  if (!parsed || !parsed->host || parsed->host->empty()) return "null";
  std::string origin = parsed->scheme + "://" + *parsed->host;
  if (parsed->port) origin += ":" + std::to_string(*parsed->port);
  return origin;
}

native::SchemeResponse serve_asset(const settings::AssetSet& assets, std::string_view request_url,
                                   std::string_view window_url) {
  std::string path = asset_path(request_url);
  for (const std::string& candidate :
       {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    if (const auto* bytes = assets.find(candidate)) {
      native::SchemeResponse found;
      // Typed by the candidate, not the request: "docs" served from "docs.html" becomes text/html.
      found.headers.emplace_back("Content-Type", std::string(content_type_for(candidate)));
      found.body = *bytes;
      return found;
    }
  }
  std::string text = "asset not found: " + path;
  native::SchemeResponse missing;
  missing.status = 500;
  missing.headers.emplace_back("Content-Type", "text/plain");
  missing.headers.emplace_back("Access-Control-Allow-Origin", origin_of(window_url));
  missing.body.assign(text.begin(), text.end());
  return missing;
}

}  // namespace morvella::bridge
