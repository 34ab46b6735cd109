#include "bridge/call_origin.hpp"

#include <algorithm>

namespace morvella::bridge {

CallOriginRules CallOriginRules::for_application(const std::optional<std::string>& frontend_url) {
  CallOriginRules rules;
  std::optional<url::Url> base;
  if (frontend_url) {
    if (auto parsed = url::parse(*frontend_url)) base = std::move(*parsed);
  }
  if (!base) base = *url::parse(kApplicationUrl);
  rules.base = std::move(*base);
  rules.web_view_schemes = {"host", "ipc"};
  return rules;
}

CallOrigin classify(std::string_view origin_url, const CallOriginRules& rules) {
  CallOrigin origin{false, std::string(origin_url)};
  auto parsed = url::parse(origin_url);
  if (!parsed) return origin;
  const url::Url& u = *parsed;
  // 1. The application's own scheme and domain.
  // Hosts of non-special schemes are opaque; they name a domain all the same.
  const bool named_host =
      u.host_kind == url::HostKind::Domain || u.host_kind == url::HostKind::Opaque;
  if (u.scheme == "host" && named_host && u.host == "localhost") {
    origin.local = true;
    return origin;
  }
  // 2. Expressible relative to the base URL.
  const url::Url& base = rules.base;
  if (!base.opaque_path && u.scheme == base.scheme && u.host == base.host && u.port == base.port) {
    origin.local = true;
    return origin;
  }
  // 3. A scheme of the web view.
  if (std::find(rules.web_view_schemes.begin(), rules.web_view_schemes.end(), u.scheme) !=
      rules.web_view_schemes.end()) {
    origin.local = true;
  }
  return origin;
}

}  // namespace morvella::bridge
