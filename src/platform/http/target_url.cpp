#include "platform/http/target_url.hpp"

#include "support/url/url.hpp"

namespace morvella::http {

std::string TargetUrl::host_header() const {
  return default_port ? host : host + ":" + std::to_string(port);
}

std::string TargetUrl::href_without_fragment() const {
  auto hash = href.find('#');
  return hash == std::string::npos ? href : href.substr(0, hash);
}

Result<TargetUrl> parse_target_url(std::string_view input, const TargetUrl* base) {
  Result<url::Url> parsed = fail("");
  if (base) {
    parsed = url::parse(input, base->href);
  } else {
    parsed = url::parse(input);
  }
  if (!parsed) return parsed.error();
  const url::Url& u = *parsed;
  TargetUrl target;
  target.href = u.href();
  target.scheme = u.scheme;
  target.host = u.hostname();
  target.hostname = target.host;
  if (u.host_kind == url::HostKind::IPv6 && target.hostname.size() >= 2) {
    target.hostname = target.hostname.substr(1, target.hostname.size() - 2);
  }
  // The parser drops a port equal to the scheme's default, so an explicit port is never one.
  target.default_port = !u.port.has_value();
  target.port = u.port ? *u.port : url::default_port(u.scheme).value_or(0);
  target.username = url::percent_decode(u.username);
  target.password = url::percent_decode(u.password);
  return target;
}

}  // namespace morvella::http
