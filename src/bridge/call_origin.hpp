#pragma once
// Where a call came from: a page of the application itself (local) or any other origin (remote,
// with its URL). The URL is the `Origin` header of a scheme request or the URL of the frame that
// sent a script message; nothing inside the message itself is ever used.
//
//   CallOriginRules rules = CallOriginRules::for_application(std::nullopt);
//   classify("https://restaurant.example", rules).local;   // false
//   classify("host://localhost", rules).local;             // true

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/url/url.hpp"

namespace morvella::bridge {

// Where the application's own pages are served (the `host` scheme).
inline constexpr std::string_view kApplicationUrl = "host://localhost";

struct CallOrigin {
  bool local = false;
  std::string url;  // the URL the call came from (kept for remote pattern matching)
};

struct CallOriginRules {
  // The application's base URL: the front-end URL when the settings hold one, else
  // host://localhost.
  url::Url base;
  // The URL schemes registered for the web view (the application scheme and the bridge's).
  std::vector<std::string> web_view_schemes;

  // `frontend_url`: the front-end location from the settings, when it holds a URL.
  static CallOriginRules for_application(const std::optional<std::string>& frontend_url);
};

// Local when (in this order) the URL's scheme and domain are those of host://localhost, the base
// URL can express it relatively (same scheme, host and port, hierarchical base), or its scheme is
// one registered for the web view. Anything else, including a text that is not a URL, is remote.
CallOrigin classify(std::string_view origin_url, const CallOriginRules& rules);

}  // namespace morvella::bridge
