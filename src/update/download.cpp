#include "update/download.hpp"

#include <charconv>

#include "platform/http/http_client.hpp"
#include "support/header_syntax.hpp"
#include "support/json_builder.hpp"
#include "update/signature.hpp"
#include "update/signature_feed.hpp"

namespace morvella::update {
namespace {

// How much of the archive one read of the connection may take; one Progress message goes to the
// page per read. Measured with a 64 MiB archive from nginx over loopback TLS: the program's own
// processor time stayed at 220-280 ms from 16 KiB to 2 MiB, while the page's fell with the
// number of messages: 130 ms for 4097 messages at 16 KiB (one per TLS record), 90 ms for 1057 at
// 64 KiB, 50-60 ms for 285 at 256 KiB, 30-40 ms for 82 at 1 MiB. Beyond about 1.6 MiB nothing
// changes (libcurl reads at most 100 records per wake-up). A slower network gives smaller
// pieces whatever this is: a read takes only what has arrived.
constexpr std::size_t kDownloadReceiveBuffer = 1024 * 1024;

// How far ahead of the bytes received the buffer's pages are mapped: a few reads' worth.
constexpr std::size_t kMapAhead = 8 * kDownloadReceiveBuffer;

constexpr std::string_view kInvalidHeaderName = "invalid HTTP header name";
constexpr std::string_view kInvalidHeaderValue = "failed to parse header value";

// The standard reason phrases (the IANA status code registry).
constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {103, "Early Hints"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {425, "Too Early"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// "1 GiB", "4 MiB", "512 KiB" for whole units, else the number of bytes.
std::string size_text(std::uint64_t bytes) {
  constexpr std::pair<std::uint64_t, std::string_view> kUnits[] = {
      {std::uint64_t{1} << 30, "GiB"}, {std::uint64_t{1} << 20, "MiB"}, {1024, "KiB"}};
  for (const auto& [unit, name] : kUnits) {
    if (bytes >= unit && bytes % unit == 0) {
      return std::to_string(bytes / unit) + " " + std::string(name);
    }
  }
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

Status check_pair(const std::pair<std::string, std::string>& pair) {
  if (!valid_header_name(pair.first)) return fail(std::string(kInvalidHeaderName));
  if (!valid_header_value(pair.second)) return fail(std::string(kInvalidHeaderValue));
  return {};
}

}  // namespace

std::string started_event(std::optional<std::uint64_t> content_length) {
  json::Builder message(64);
  message.begin_object().member("event", "Started").key("data").begin_object();
  if (content_length) {
    message.member("contentLength", *content_length);
  } else {
    message.key("contentLength").null();
  }
  return std::move(message.end_object().end_object()).take();
}

std::string progress_event(std::uint64_t chunk_length) {
  // One per piece received: written straight into one string.
  json::Builder message(64);
  message.begin_object().member("event", "Progress").key("data").begin_object();
  message.member("chunkLength", chunk_length);
  return std::move(message.end_object().end_object()).take();
}

Result<http::HttpHeaders> download_headers(const HeaderPairs& pairs) {
  http::HttpHeaders headers;
  for (const auto& pair : pairs) {
    MORVELLA_TRY(check_pair(pair));
    headers.append(pair.first, pair.second);
  }
  return headers;
}

Result<http::HttpHeaders> check_headers(const HeaderPairs& pairs) {
  http::HttpHeaders headers;
  for (const auto& pair : pairs) {
    MORVELLA_TRY(check_pair(pair));
    headers.set(pair.first, pair.second);
  }
  return headers;
}

std::optional<std::uint64_t> read_content_length(const http::HttpHeaders& headers) {
  const std::string* value = headers.find("Content-Length");
  if (value == nullptr) return std::nullopt;
  std::string_view text = *value;
  for (unsigned char c : text) {
    if (c < 0x21 || c > 0x7e) return std::nullopt;
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t length = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return length;
}

std::string too_large_reason(std::string_view what, std::uint64_t limit) {
  return "the " + std::string(what) + " is larger than " + size_text(limit);
}

std::string_view reason_phrase(int status) {
  for (const auto& [code, phrase] : kReasonPhrases) {
    if (code == status) return phrase;
  }
  return {};
}

std::string failed_status_text(int status) {
  std::string_view phrase = reason_phrase(status);
  if (phrase.empty()) phrase = "<unknown status code>";
  return "`Download request failed with status: " + std::to_string(status) + " " +
         std::string(phrase) + "`";
}

Result<ArchiveBytes> download_update(const UpdateOffer& offer, const ProgressSink& progress,
                                     const DownloadLimits& limits,
                                     http::EnvironmentLookup environment) {
  http::HttpRequest request;
  request.url = offer.download_url.href();
  request.headers = offer.headers;
  if (!request.headers.contains("Accept")) {
    request.headers.append("Accept", "application/octet-stream");
  }

  http::HttpClientOptions options;
  options.timeout = offer.timeout;
  options.stall_limit = limits.stall_limit;
  options.stop = limits.stop;
  options.receive_buffer = kDownloadReceiveBuffer;
  if (offer.proxy) options.proxy = offer.proxy->href();
  auto client = http::HttpClient::build(std::move(options), std::move(environment));
  if (!client) return client.error().to_error();
  auto response = client->send(request);
  if (!response) return response.error().to_error();
  if (response->status() < 200 || response->status() > 299) {
    return fail(failed_status_text(response->status()));
  }

  const std::optional<std::uint64_t> content_length = read_content_length(response->headers());
  const auto too_large = [&] {
    return http::TransportError{http::TransportErrorKind::Body, response->url(),
                                "the body is over its size limit",
                                too_large_reason("update archive", limits.max_bytes)}
        .to_error();
  };
  // Refused before any of the body is taken: the response goes, and its connection with it.
  if (content_length && *content_length > limits.max_bytes) return too_large();
  // The buffer grows as chunks arrive; beyond the size limit a length the server announces is
  // only reported.
  ArchiveBytes buffer(static_cast<std::size_t>(limits.max_bytes));
  // A pre-hashed signature covers the digest of the data: the digest grows on a thread of its
  // own as the chunks arrive, so that only the signature checks are left once the body has
  // ended. Its verdict still comes after Finished, and any fault in the texts is reported by the
  // check of the whole buffer. That thread also maps the buffer's next pages ahead of the
  // appends. (Declared after the buffer, whose bytes it reads: it goes first.)
  std::optional<SignatureFeed> running_check;
  if (auto signature = decode_signature(offer.signature); signature && signature->prehashed()) {
    if (auto check = SignatureCheck::prepare(offer.signature, offer.public_key)) {
      running_check.emplace(std::move(*check), [&buffer](std::size_t published) {
        buffer.map_ahead(published, kMapAhead);
      });
    }
  }
  bool started = false;
  bool over_limit = false;
  auto streamed = response->stream_body([&](std::string_view chunk) {
    if (chunk.empty()) return true;  // no bytes, no chunk
    // Checked before the chunk is reported: the page never sees more than the limit.
    if (chunk.size() > limits.max_bytes - buffer.size()) {
      over_limit = true;
      return false;
    }
    if (!started) {
      started = true;
      progress(started_event(content_length));
    }
    progress(progress_event(chunk.size()));
    // An archive larger than the memory left ends the download like a broken body, rather
    // than the program.
    if (!buffer.append(chunk)) return false;
    if (running_check) running_check->publish(buffer.view());
    return true;
  });
  if (!streamed) return over_limit ? too_large() : streamed.error().to_error();
  progress(kFinishedEvent);

  if (running_check) {
    MORVELLA_TRY(running_check->finish());
  } else {
    MORVELLA_TRY(verify_update_signature(buffer.view(), offer.signature, offer.public_key));
  }
  return buffer;
}

}  // namespace morvella::update
