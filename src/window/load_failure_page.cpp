/*
 * Builds the error page for failed loads and for content processes that keep ending. Both paths
 * reduce their facts to the same JSON through page_data, and render_page then puts the script and
 * that JSON into the embedded HTML. The two differ in the kind name, the message, and whether a
 * retry countdown and certificate problems are passed.
 */
#include "window/load_failure_page.hpp"

#include <algorithm>
#include <vector>

#include "morvella_window_embedded.hpp"
#include "settings/product.hpp"
#include "support/base64.hpp"
#include "support/json_builder.hpp"
#include "support/url/url.hpp"

namespace morvella::window {
namespace {

// "host:port" of the URL as the user would recognise it; the URL itself when it has no host.
std::string host_of(const std::string& url_text) {
  // Text that does not parse, or has no host, is returned whole, so the page still has something
  // to name.
  auto parsed = url::parse(url_text);
  if (!parsed || parsed->host_port().empty()) return url_text;
  return parsed->host_port();
}

// Replaces the first occurrence only and does not scan the inserted value; a missing placeholder
// leaves the text unchanged.
void replace_once(std::string& text, std::string_view placeholder, std::string_view value) {
  auto at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string_view load_error_kind_name(native::LoadErrorKind kind) {
  using Kind = native::LoadErrorKind;
  // With no default case, compilers that check enum switches can warn when a new kind has no name;
  // a value outside the cases falls through to "other".
  switch (kind) {
    case Kind::NameResolution:
      return "name-resolution";
    case Kind::ConnectionRefused:
      return "connection-refused";
    case Kind::ConnectionReset:
      return "connection-reset";
    case Kind::TimedOut:
      return "timed-out";
    case Kind::NetworkUnreachable:
      return "network-unreachable";
    case Kind::Tls:
      return "tls";
    case Kind::OtherTransport:
      break;
  }
  return "other";
}

std::string_view certificate_problem_name(native::CertificateProblem problem) {
  using Problem = native::CertificateProblem;
  switch (problem) {
    case Problem::UnknownIssuer:
      return "unknown-issuer";
    case Problem::WrongHost:
      return "wrong-host";
    case Problem::NotYetValid:
      return "not-yet-valid";
    case Problem::Expired:
      return "expired";
    case Problem::Revoked:
      return "revoked";
    case Problem::Insecure:
      break;
  }
  return "insecure";
}

namespace {

// Members in key order, as the page has always received them. A negative `retry_in_ms` tells
// the page that nothing is retried by itself.
std::string page_data(const std::string& url, std::string_view kind, const std::string& message,
                      const std::vector<native::CertificateProblem>& certificate_problems,
                      long long retry_in_ms, const native::RgbaImage* icon) {
  json::Builder data;
  // The array is written even when there are no certificate problems, so the key is present for
  // other kinds of failure too.
  data.begin_object().key("certificate").begin_array();
  for (auto problem : certificate_problems) data.value(certificate_problem_name(problem));
  data.end_array().member("host", host_of(url));
  // The icon is left out unless its buffer holds exactly four bytes per pixel: 16x16 needs 1024.
  // Widening the width to size_t first makes the product use that type rather than a narrower one.
  if (icon && icon->width > 0 && icon->pixels.size() == size_t{icon->width} * icon->height * 4) {
    data.key("icon").begin_object().member("height", icon->height);
    data.member("rgba",
                base64_encode(std::string_view(reinterpret_cast<const char*>(icon->pixels.data()),
                                               icon->pixels.size())));
    data.member("width", icon->width).end_object();
  }
  data.member("kind", kind).member("message", message);
  data.member("product", product::kProductName).member("retryInMs", retry_in_ms);
  // Invalid UTF-8 in the engine's text becomes U+FFFD rather than failing the page.
  return json::script_literal(std::move(data.end_object()).take());
}

std::string render_page(const std::string& data) {
  std::string page(embedded::load_failure_page_html);
  // The script first: the data inserted afterwards is never searched for placeholders.
  replace_once(page, "/*{{script}}*/", embedded::load_failure_page_js);
  // The JSON has already been escaped for use inside a script element by page_data, so it goes in
  // as it is.
  replace_once(page, "{{data}}", data);
  return page;
}

}  // namespace

std::string load_failure_page_data(const native::LoadFailure& failure,
                                   std::chrono::milliseconds retry_in,
                                   const native::RgbaImage* icon) {
  // The retry delay is passed on in milliseconds, and a negative one carries the no-retry meaning
  // through to the page.
  return page_data(failure.url, load_error_kind_name(failure.kind), failure.message,
                   failure.certificate_problems, retry_in.count(), icon);
}

std::string render_load_failure_page(const native::LoadFailure& failure,
                                     std::chrono::milliseconds retry_in,
                                     const native::RgbaImage* icon) {
  return render_page(load_failure_page_data(failure, retry_in, icon));
}

// These names share the page's "kind" member with the load error kinds, and the "content-" prefix
// keeps the two sets apart.
std::string_view content_end_name(native::ContentProcessEnd reason) {
  switch (reason) {
    case native::ContentProcessEnd::Crashed:
      return "content-crashed";
    case native::ContentProcessEnd::OutOfMemory:
      return "content-out-of-memory";
    case native::ContentProcessEnd::Other:
      break;
  }
  return "content-ended";
}

std::string render_content_crash_page(const std::string& url, native::ContentProcessEnd reason,
                                      int ends, std::chrono::milliseconds span,
                                      const native::RgbaImage* icon) {
  // Whole seconds, at least one: "4 times in 0 s" reads wrong.
  const long long seconds = std::max<long long>(1, (span.count() + 999) / 1000);
  // Rounded up, a span of 4500 ms becomes (4500 + 999) / 1000 = 5 s, and a span of 0 becomes 1 s.
  const std::string message = "The web content process ended " + std::to_string(ends) +
                              " times in " + std::to_string(seconds) + " s.";
  // No certificate problems apply here, and -1 turns the countdown off, leaving the next attempt
  // to the user.
  return render_page(page_data(url, content_end_name(reason), message, {}, -1, icon));
}

}  // namespace morvella::window
