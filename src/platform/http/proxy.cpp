#include "platform/http/proxy.hpp"

#include <arpa/inet.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace morvella::http {
namespace {

std::optional<std::string> first_set(const EnvironmentLookup& environment, const char* upper,
                                     const char* lower) {
  for (const char* name : {upper, lower}) {
    auto value = environment(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// An IPv4 or IPv6 address as 16 bytes (IPv4 in the first four) and its bit length.
struct Address {
  std::array<unsigned char, 16> bytes{};
  int bits = 0;
};

std::optional<Address> parse_address(const std::string& text) {
  Address address;
  if (inet_pton(AF_INET, text.c_str(), address.bytes.data()) == 1) {
    address.bits = 32;
    return address;
  }
  if (inet_pton(AF_INET6, text.c_str(), address.bytes.data()) == 1) {
    address.bits = 128;
    return address;
  }
  return std::nullopt;
}

bool same_prefix(const Address& a, const Address& b, int prefix) {
  if (a.bits != b.bits || prefix < 0 || prefix > a.bits) return false;
  for (int bit = 0; bit < prefix; ++bit) {
    const int mask = 0x80 >> (bit % 8);
    if ((a.bytes[bit / 8] & mask) != (b.bytes[bit / 8] & mask)) return false;
  }
  return true;
}

bool entry_matches(std::string_view entry, const std::string& host,
                   const std::optional<Address>& host_address) {
  if (entry == "*") return true;
  // An address, or a network in prefix notation.
  std::string_view address_text = entry;
  int prefix = -1;
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    address_text = entry.substr(0, slash);
    const std::string digits(entry.substr(slash + 1));
    char* end = nullptr;
    const long value = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0') return false;
    prefix = static_cast<int>(value);
  }
  if (address_text.size() >= 2 && address_text.front() == '[' && address_text.back() == ']') {
    address_text = address_text.substr(1, address_text.size() - 2);
  }
  if (auto address = parse_address(std::string(address_text))) {
    if (!host_address) return false;
    return same_prefix(*address, *host_address, prefix < 0 ? address->bits : prefix);
  }
  if (prefix >= 0) return false;
  // A domain: the domain itself and every subdomain.
  std::string domain = lower(entry);
  if (domain.rfind("*.", 0) == 0) domain.erase(0, 1);
  while (!domain.empty() && domain.front() == '.') domain.erase(0, 1);
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  if (domain.empty() || host_address) return false;
  if (host == domain) return true;
  return host.size() > domain.size() &&
         host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

EnvironmentLookup process_environment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
  };
}

Result<TargetUrl> parse_proxy_url(std::string_view text) {
  std::string input(trim(text));
  if (input.find("://") == std::string::npos) input = "http://" + input;
  auto url = parse_target_url(input);
  if (!url) return url.error();
  const auto& scheme = url->scheme;
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return fail("unknown proxy scheme");
  }
  if (url->hostname.empty()) return fail("proxy URL without a host");
  if (url->port == 0) {
    url->port = 1080;  // SOCKS has no default port in URLs; 1080 is its registered one
    url->default_port = false;
  }
  return url;
}

std::optional<TargetUrl> choose_proxy(const TargetUrl& target,
                                      const std::optional<TargetUrl>& option_proxy,
                                      const EnvironmentLookup& environment) {
  if (option_proxy) return option_proxy;
  std::optional<std::string> chosen = first_set(environment, "ALL_PROXY", "all_proxy");
  if (target.scheme == "http" && !environment("REQUEST_METHOD")) {
    if (auto value = first_set(environment, "HTTP_PROXY", "http_proxy")) chosen = value;
  } else if (target.scheme == "https") {
    if (auto value = first_set(environment, "HTTPS_PROXY", "https_proxy")) chosen = value;
  }
  if (!chosen) return std::nullopt;
  if (auto list = first_set(environment, "NO_PROXY", "no_proxy")) {
    if (no_proxy_matches(*list, target)) return std::nullopt;
  }
  // A proxy variable that does not hold a usable proxy is ignored.
  auto proxy = parse_proxy_url(*chosen);
  if (!proxy) return std::nullopt;
  return *proxy;
}

bool no_proxy_matches(std::string_view list, const TargetUrl& target) {
  const std::string host = lower(target.hostname);
  const auto host_address = parse_address(host);
  while (!list.empty()) {
    const auto comma = list.find(',');
    const std::string_view entry = trim(list.substr(0, comma));
    if (!entry.empty() && entry_matches(entry, host, host_address)) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace morvella::http
