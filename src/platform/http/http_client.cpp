/*
 * Takes one GET from checked options to an open response. `send` loops over the hops: each pass
 * picks a proxy for the current URL, writes the header lines afresh, starts a new `Transfer` and
 * waits for its head. A redirect that passes the checks replaces the URL and the loop goes round;
 * any other head moves the `Transfer` into an `HttpResponse`, which then draws the body from it.
 * The deadline is fixed before the first hop and handed to each transfer, and failures come back
 * as a `TransportError`, not as exceptions.
 */
#include "platform/http/http_client.hpp"

#include <chrono>
#include <utility>

#include "platform/http/transfer.hpp"
#include "support/header_syntax.hpp"

namespace morvella::http {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale and other bytes pass
// unchanged.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// libcurl drops a header given as "name:" with nothing after it; "name;" sends it empty.
std::string wire_line(std::string_view name, std::string_view value) {
  if (value.empty()) return lower(name) + ";";
  std::string line = lower(name);
  line += ": ";
  line += value;
  return line;
}

std::vector<std::string> wire_headers(const HttpHeaders& headers, const TargetUrl& url,
                                      const std::string& user_agent) {
  std::vector<std::string> lines;
  // The three extra places are for user-agent, accept and host.
  lines.reserve(headers.size() + 3);
  // The Host header names the server the URL names; a caller's own Host header is dropped.
  for (const auto& [name, value] : headers.entries()) {
    if (lower(name) != "host") lines.push_back(wire_line(name, value));
  }
  if (!headers.contains("user-agent")) lines.push_back(wire_line("user-agent", user_agent));
  if (!headers.contains("accept")) lines.push_back(wire_line("accept", "*/*"));
  lines.push_back(wire_line("host", url.host_header()));
  return lines;
}

// Any 3xx answer that carries a Location is followed, whatever its code.
bool is_redirect_status(int status) { return status >= 300 && status <= 399; }

// A difference in any one part makes another origin, so moving from http to https on the same host
// also leaves the credentials behind.
bool same_origin(const TargetUrl& a, const TargetUrl& b) {
  return a.scheme == b.scheme && a.hostname == b.hostname && a.port == b.port;
}

bool supported_scheme(const TargetUrl& url) {
  return url.scheme == "http" || url.scheme == "https";
}

// `url` is null while no URL has been parsed. Otherwise its text is copied, so the error outlives
// the hop.
TransportError error(TransportErrorKind kind, const TargetUrl* url, std::string cause,
                     std::string reason = {}) {
  return TransportError{kind, url ? std::optional<std::string>(url->href) : std::nullopt,
                        std::move(cause), std::move(reason)};
}

}  // namespace

// Members are initialised in the order the class declares them: `transfer_` has to stay first,
// because the status and headers are read through it after the parameter has been moved from.
HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer, std::string url)
    : transfer_(std::move(transfer)),
      status_(transfer_->status()),
      headers_(transfer_->headers()),
      url_(std::move(url)) {}
// Defined here because destroying the `unique_ptr` needs the complete `Transfer`, which the header
// only forward-declares.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

HttpResult<std::optional<std::string_view>> HttpResponse::next_chunk() {
  auto chunk = transfer_->next_chunk();
  if (!chunk) return body_error(TransportErrorKind::Body, chunk.error().message);
  return *chunk;
}

HttpResult<std::uint64_t> HttpResponse::stream_body(
    const std::function<bool(std::string_view)>& sink) {
  std::uint64_t received = 0;
  // Passes the sink's answer on unchanged, so a false reaches the transfer. The count is returned
  // only when the whole body went through.
  const std::function<bool(std::string_view)> counting = [&](std::string_view piece) {
    received += piece.size();
    return sink(piece);
  };
  if (auto streamed = transfer_->stream_body(counting); !streamed) {
    return body_error(TransportErrorKind::Body, streamed.error().message);
  }
  return received;
}

HttpResult<std::string> HttpResponse::read_all() {
  std::string body;
  for (;;) {
    auto chunk = transfer_->next_chunk();
    if (!chunk) return body_error(TransportErrorKind::Decode, chunk.error().message);
    if (!*chunk) return body;
    // Copied at once, since the next call may reuse the buffer behind the view. A later failure
    // drops what was gathered.
    body += **chunk;
  }
}

TransportError HttpResponse::body_error(TransportErrorKind kind, std::string cause) const {
  return TransportError{kind, url_, std::move(cause), transfer_->interruption()};
}

HttpClient::HttpClient(HttpClientOptions options, std::optional<TargetUrl> proxy,
                       EnvironmentLookup environment)
    : options_(std::move(options)),
      proxy_(std::move(proxy)),
      environment_(std::move(environment)) {}

HttpResult<HttpClient> HttpClient::build(HttpClientOptions options, EnvironmentLookup environment) {
  std::optional<TargetUrl> proxy;
  if (options.proxy) {
    auto parsed = parse_proxy_url(*options.proxy);
    if (!parsed) return error(TransportErrorKind::Builder, nullptr, parsed.error().message);
    proxy = std::move(*parsed);
  }
  // Checked here because `send` validates only the request's own headers.
  if (!valid_header_value(options.user_agent)) {
    return error(TransportErrorKind::Builder, nullptr, "invalid user agent");
  }
  return HttpClient(std::move(options), std::move(proxy), std::move(environment));
}

HttpResult<HttpResponse> HttpClient::send(const HttpRequest& request) const {
  Deadline deadline;
  if (options_.timeout) deadline = std::chrono::steady_clock::now() + *options_.timeout;

  auto parsed = parse_target_url(request.url);
  if (!parsed) return error(TransportErrorKind::Builder, nullptr, parsed.error().message);
  TargetUrl url = std::move(*parsed);
  if (!supported_scheme(url))
    return error(TransportErrorKind::Builder, &url, "URL scheme is not allowed");
  if (request.method != "GET") return error(TransportErrorKind::Builder, &url, "only GET is sent");
  // Names and values are pasted into header lines, so a line break in a value would start another
  // header. Later hops only remove headers, so one check is enough.
  for (const auto& [name, value] : request.headers.entries()) {
    if (!valid_header_name(name) || !valid_header_value(value)) {
      return error(TransportErrorKind::Builder, &url, "invalid header");
    }
  }

  // A copy, as the request is const. What a change of origin removes stays removed, even if a
  // later hop returns to the first origin.
  HttpHeaders headers = request.headers;
  // Once a hop has used https, no later hop may fall back to plain http.
  bool secure = url.scheme == "https";
  for (int redirects = 0;; ++redirects) {
    if (deadline && std::chrono::steady_clock::now() >= *deadline) {
      return error(TransportErrorKind::Request, &url, "operation timed out");
    }
    // Chosen again for each hop, since a redirect can change the scheme and host. Kept in a local
    // because `setup` only points at it.
    const std::optional<TargetUrl> proxy = choose_proxy(url, proxy_, environment_);
    TransferSetup setup;
    setup.url = &url;
    setup.header_lines = wire_headers(headers, url, options_.user_agent);
    setup.proxy = proxy ? &*proxy : nullptr;
    setup.deadline = deadline;
    setup.stall_limit = options_.stall_limit;
    setup.stop = options_.stop;
    setup.receive_buffer = options_.receive_buffer;
    auto transfer = Transfer::start(setup);
    if (!transfer) return error(TransportErrorKind::Builder, &url, transfer.error().message);
    if (auto head = (*transfer)->wait_for_head(); !head) {
      return error(TransportErrorKind::Request, &url, head.error().message,
                   (*transfer)->interruption());
    }

    const auto location = (*transfer)->headers().get("location");
    if (!is_redirect_status((*transfer)->status()) || !location) {
      return HttpResponse(std::move(*transfer), url.href);
    }
    // `redirects` counts the hops already followed. At 10 an ordinary answer has been returned
    // above, and only an eleventh Location fails here.
    if (redirects == kMaxRedirects) {
      return error(TransportErrorKind::Redirect, &url, "too many redirects");
    }
    // Resolved against the current URL, so a relative "/echo" stays on the same server. Failures
    // below name the URL that sent the Location, not its target.
    auto next = parse_target_url(*location, &url);
    if (!next) return error(TransportErrorKind::Redirect, &url, next.error().message);
    if (!supported_scheme(*next)) {
      return error(TransportErrorKind::Redirect, &url, "redirect to an unsupported scheme");
    }
    if (secure && next->scheme != "https") {
      return error(TransportErrorKind::Redirect, &url, "redirect from https to http",
                   std::string(kInsecureRedirectReason));
    }
    // Credentials meant for one origin are not handed to another.
    if (!same_origin(url, *next)) {
      for (const char* name :
           {"authorization", "proxy-authorization", "cookie", "cookie2", "www-authenticate"}) {
        headers.remove(name);
      }
    }
    // Moved only now, because the origin check needs both URLs. From here on `next` is empty and
    // the scheme has to be read from `url`.
    url = std::move(*next);
    secure = secure || url.scheme == "https";
  }
}

}  // namespace morvella::http
