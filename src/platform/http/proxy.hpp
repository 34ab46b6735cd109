#pragma once
// Which proxy a request goes through. The choice is made here, per request and per redirect
// hop, and handed to the transport explicitly; the transport never reads the environment.
//
//   1. A proxy in the client options is used for every target, http or https.
//   2. Otherwise the environment: ALL_PROXY/all_proxy for both schemes, HTTP_PROXY/http_proxy
//      for http targets (ignored when REQUEST_METHOD is set: the process is then a CGI script
//      and HTTP_PROXY may come from a request's "Proxy" header), HTTPS_PROXY/https_proxy for
//      https targets, and NO_PROXY/no_proxy listing hosts reached directly. The upper-case name
//      is tried first; an empty value counts as unset.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/target_url.hpp"
#include "support/result.hpp"

namespace morvella::http {

// Reads one environment variable; std::nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
EnvironmentLookup process_environment();

// Parses a proxy URL. Schemes: http, https, socks5, socks5h. A value without "://" is read as
// an http proxy ("proxy.local:3128"). Anything else fails: the proxy is unusable.
Result<TargetUrl> parse_proxy_url(std::string_view text);

// The proxy for a request to `target`, or none for a direct connection.
std::optional<TargetUrl> choose_proxy(const TargetUrl& target,
                                      const std::optional<TargetUrl>& option_proxy,
                                      const EnvironmentLookup& environment);

// Whether a NO_PROXY list names `target`'s host: "*" names every host; a domain entry names the
// domain and its subdomains (a leading "." or "*." is ignored); an IP entry names that address,
// and an address with a prefix length ("10.0.0.0/8", "fd00::/8") names the network.
bool no_proxy_matches(std::string_view list, const TargetUrl& target);

}  // namespace morvella::http
