#pragma once
// The parts of a request or proxy URL that the client works with. Every URL the client sees
// goes through `parse_target_url`, so that all of them follow one parser's rules.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::http {

struct TargetUrl {
  std::string href;          // the serialised URL, as it appears in error texts
  std::string scheme;        // lower case, without ":"
  std::string host;          // as in a Host header: "example.com", "127.0.0.1", "[::1]"
  std::string hostname;      // the host without IPv6 brackets
  std::uint16_t port = 0;    // the effective port
  bool default_port = true;  // `port` is the scheme's default (80, 443)
  std::string username;      // percent-decoded
  std::string password;      // percent-decoded

  std::string host_header() const;  // host, plus ":port" when not the default
  std::string href_without_fragment() const;
};

// Parses `input` as an absolute URL, or relative to `base`. Fails with the parser's text.
Result<TargetUrl> parse_target_url(std::string_view input, const TargetUrl* base = nullptr);

}  // namespace morvella::http
