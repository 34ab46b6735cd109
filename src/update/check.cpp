/*
 * Walks the endpoints in order until one settles the check, then hands the manifest to
 * decide_update(). Each URL passes through expand_endpoint() and a second parse, its answer
 * through read_manifest_body(), the JSON parser and read_update_manifest(). A failed send or an
 * invalid manifest is remembered in `last_error` and the next endpoint is tried, while an
 * unreadable body or one that is not JSON returns at once. The async form runs the same function
 * on a worker.
 */
#include "update/check.hpp"

#include "platform/http/http_client.hpp"
#include "support/json.hpp"
#include "support/percent_encoding.hpp"
#include "update/download.hpp"
#include "update/update_error.hpp"

namespace morvella::update {
namespace {

// The search resumes after the inserted text, so a value that contains the pattern is not expanded
// again. `from` must not be empty: it would match at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// What one endpoint gave.
struct EndpointAnswer {
  enum class Kind { transport_error, not_success, no_update, manifest, bad_manifest };
  Kind kind;
  std::string error;  // transport_error, bad_manifest
  std::optional<UpdateManifest> manifest;
  json::Value raw;
};

// The whole manifest body, refused (as a body that cannot be decoded) when it is longer than
// the limit: from its Content-Length before any of it is read, else once the bytes pass it.
http::HttpResult<std::string> read_manifest_body(http::HttpResponse& response) {
  const auto too_large = [&] {
    return http::TransportError{http::TransportErrorKind::Decode, response.url(),
                                "the body is over its size limit",
                                too_large_reason("update manifest", kMaxManifestBytes)};
  };
  if (auto length = read_content_length(response.headers());
      length && *length > kMaxManifestBytes) {
    return too_large();
  }
  std::string body;
  bool over_limit = false;
  auto read = response.stream_body([&](std::string_view piece) {
    // The body stays within the limit, so the subtraction cannot wrap, and a piece that fills it
    // exactly is kept. Returning false stops the read, which is why `over_limit` is looked at
    // before `read` below.
    over_limit = piece.size() > kMaxManifestBytes - body.size();
    if (!over_limit) body += piece;
    return !over_limit;
  });
  if (over_limit) return too_large();
  if (!read) {
    http::TransportError error = read.error();
    error.kind = http::TransportErrorKind::Decode;  // the body was read as a whole
    return error;
  }
  return body;
}

}  // namespace

std::string expand_endpoint(const url::Url& endpoint, const UpdaterOptions& options) {
  // A bare `+` in a query is commonly read as a space, so 1.0.0+7 goes in as 1.0.0%2B7.
  const std::string version =
      percent_encode(to_string(options.current_version), PercentEncodeSet::controls().with('+'));
  const std::string target = options.target.value_or(options.operating_system);
  const std::pair<std::string_view, std::string_view> variables[] = {
      {"current_version", version},
      {"target", target},
      {"arch", options.architecture},
      {"bundle_type", options.bundle_kind},
  };
  std::string text = endpoint.href();
  for (const auto& [name, value] : variables) {
    replace_all(text, "%7B%7B" + std::string(name) + "%7D%7D", value);
  }
  for (const auto& [name, value] : variables) {
    replace_all(text, "{{" + std::string(name) + "}}", value);
  }
  return text;
}

CheckOutcome check_for_update(const UpdaterOptions& options, std::stop_token stop,
                              http::EnvironmentLookup environment) {
  // A copy, so that the default Accept goes to the server but not into the options the offer is
  // made from.
  http::HttpHeaders headers = options.headers;
  if (!headers.contains("Accept")) headers.append("Accept", "application/json");

  http::HttpClientOptions client_options;
  client_options.timeout = options.timeout;
  client_options.stop = std::move(stop);
  if (options.proxy) client_options.proxy = options.proxy->href();

  std::optional<std::string> last_error;
  std::optional<UpdateManifest> manifest;
  json::Value raw_manifest;
  for (const url::Url& endpoint : options.endpoints) {
    auto url = url::parse(expand_endpoint(endpoint, options));
    if (!url) return url.error();

    auto client = http::HttpClient::build(client_options, environment);
    if (!client) return client.error().to_error();
    http::HttpRequest request;
    request.url = url->href();
    request.headers = headers;
    auto response = client->send(request);
    if (!response) {
      last_error = response.error().text();
      continue;
    }
    const int status = response->status();
    if (status < 200 || status > 299) continue;  // the last error stays as it was
    // Needs its own test, as 204 also passes the range above and has no body to parse.
    if (status == 204) return std::optional<UpdateOffer>();

    auto body = read_manifest_body(*response);
    if (!body) return body.error().to_error();
    auto parsed = json::parse(*body);
    if (!parsed) {
      return http::TransportError{http::TransportErrorKind::Decode, response->url(),
                                  parsed.error().message}
          .to_error();
    }
    auto read = read_update_manifest(*parsed);
    if (!read) {
      last_error = read.error().message;
      continue;
    }
    // An earlier endpoint's error would otherwise be returned below in spite of this manifest.
    last_error.reset();
    manifest = std::move(*read);
    raw_manifest = std::move(*parsed);
    break;
  }
  if (last_error) return fail(std::move(*last_error));
  if (!manifest) return fail(std::string(texts::kNoValidRelease));
  return decide_update(options, *manifest, std::move(raw_manifest));
}

Task<CheckOutcome> check_for_update_async(TaskRuntime& runtime, UpdaterOptions options) {
  // The task owns its options, because it may still run after the caller's have gone.
  return runtime.spawn([options = std::move(options), stop = runtime.stop_token()] {
    return check_for_update(options, stop);
  });
}

}  // namespace morvella::update
