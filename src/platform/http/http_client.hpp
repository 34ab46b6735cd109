#pragma once
// The outbound HTTP client of the updater. Each request builds a client of its own from
// `HttpClientOptions` and drops it once the response has been read: nothing is kept between
// requests. Requests block the calling thread, so they run on the task runtime's workers.
//
//   auto client = HttpClient::build(options);           // "builder error" for an unusable proxy
//   if (!client) return client.error().to_error();
//   HttpRequest request{"GET", url, headers};
//   auto response = client->send(request);              // returns at the response head
//   if (!response) return response.error().to_error(); // "error sending request for url (…)"
//   response->status();                                 // a status is never an error
//   while (auto chunk = response->next_chunk()) { if (!*chunk) break; use(**chunk); }
//
// On the wire: HTTP/1.1 only (ALPN "http/1.1"), TLS 1.2 or 1.3 checked against the system's
// trust with host-name checks always on, no compression asked for and the body handed over as
// received. Headers go in the caller's order with lower-case names; "user-agent" and
// "accept: */*" are added only when the caller has none, then "host" from the URL (never the
// caller's). Every 3xx answer with a Location is followed with a new GET, at most 10 in a row;
// a 3xx without one is the response; a request that has used https is never continued over
// plain http. The time-out is one deadline for every hop and the body; without one, an exchange
// ends once nothing has arrived for the stall limit. A stop request ends any exchange at once.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/http_types.hpp"
#include "platform/http/proxy.hpp"
#include "platform/http/target_url.hpp"

namespace morvella::http {

class Transfer;

class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  int status() const { return status_; }
  const HttpHeaders& headers() const { return headers_; }
  // The URL of this response: the request URL after every redirect that was followed.
  const std::string& url() const { return url_; }

  // The next chunk of the body as the network delivers it, valid until the next call (the
  // client reuses its buffers); std::nullopt at its end. A failure (including the time-out
  // running out) is a body error.
  HttpResult<std::optional<std::string_view>> next_chunk();
  // Hands the rest of the body to `sink` piece by piece as the network delivers it and returns
  // the number of bytes. A piece is every byte that one read of the connection found, up to the
  // options' receive buffer; nothing waits for more bytes to arrive. A failure (including the
  // time-out running out, or `sink` answering false to stop) is a body error; the bytes that
  // arrived before it have been handed over.
  HttpResult<std::uint64_t> stream_body(const std::function<bool(std::string_view)>& sink);
  // The rest of the body at once. A failure is a decode error.
  HttpResult<std::string> read_all();

 private:
  friend class HttpClient;
  HttpResponse(std::unique_ptr<Transfer> transfer, std::string url);
  // A failure while reading the body, with the reason when the client cut it short.
  TransportError body_error(TransportErrorKind kind, std::string cause) const;

  std::unique_ptr<Transfer> transfer_;
  int status_ = 0;
  HttpHeaders headers_;
  std::string url_;
};

class HttpClient {
 public:
  // Fails with the builder kind when the options cannot be used (an unusable proxy).
  // `environment` supplies the proxy variables; by default the process environment.
  static HttpResult<HttpClient> build(HttpClientOptions options,
                                      EnvironmentLookup environment = process_environment());

  // Sends the request and returns once the head of the final response has arrived.
  HttpResult<HttpResponse> send(const HttpRequest& request) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClient(HttpClientOptions options, std::optional<TargetUrl> proxy,
             EnvironmentLookup environment);

  HttpClientOptions options_;
  std::optional<TargetUrl> proxy_;
  EnvironmentLookup environment_;
};

// The most redirects followed in a row for one request.
inline constexpr int kMaxRedirects = 10;

}  // namespace morvella::http
