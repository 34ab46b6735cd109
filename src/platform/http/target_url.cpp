#include "platform/http/target_url.hpp"

#include <curl/curl.h>

#include <memory>

namespace morvella::http {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

struct CurlText {
  char* text = nullptr;
  ~CurlText() { curl_free(text); }
  std::string str() const { return text ? std::string(text) : std::string(); }
};

std::string get_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  CurlText out;
  if (curl_url_get(handle, part, &out.text, flags) != CURLUE_OK) return {};
  return out.str();
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

std::string TargetUrl::host_header() const {
  return default_port ? host : host + ":" + std::to_string(port);
}

std::string TargetUrl::href_without_fragment() const {
  auto hash = href.find('#');
  return hash == std::string::npos ? href : href.substr(0, hash);
}

Result<TargetUrl> parse_target_url(std::string_view input, const TargetUrl* base) {
  UrlHandle handle(curl_url());
  if (!handle) return fail("out of memory");
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_PUNYCODE;
  if (base && curl_url_set(handle.get(), CURLUPART_URL, base->href.c_str(), flags) != CURLUE_OK) {
    return fail("relative URL without a base");
  }
  const std::string text(input);
  if (auto rc = curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), flags); rc != CURLUE_OK) {
    return fail(curl_url_strerror(rc));
  }
  TargetUrl url;
  url.scheme = lower(get_part(handle.get(), CURLUPART_SCHEME));
  url.host = lower(get_part(handle.get(), CURLUPART_HOST, CURLU_PUNYCODE));
  url.hostname = url.host;
  if (url.hostname.size() >= 2 && url.hostname.front() == '[') {
    url.hostname = url.hostname.substr(1, url.hostname.size() - 2);
  }
  const std::string explicit_port = get_part(handle.get(), CURLUPART_PORT);
  const std::string effective_port = get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!effective_port.empty()) url.port = static_cast<std::uint16_t>(std::stoul(effective_port));
  url.default_port = explicit_port.empty() ||
                     explicit_port == get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!explicit_port.empty()) {
    // Drop an explicit port that equals the scheme's default, as the serialiser does.
    curl_url_set(handle.get(), CURLUPART_PORT, nullptr, 0);
    const std::string default_port = get_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    url.default_port = explicit_port == default_port;
    if (!url.default_port) curl_url_set(handle.get(), CURLUPART_PORT, explicit_port.c_str(), 0);
  }
  url.username = get_part(handle.get(), CURLUPART_USER, CURLU_URLDECODE);
  url.password = get_part(handle.get(), CURLUPART_PASSWORD, CURLU_URLDECODE);
  url.href = get_part(handle.get(), CURLUPART_URL, CURLU_PUNYCODE);
  return url;
}

}  // namespace morvella::http
