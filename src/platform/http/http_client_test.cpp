/*
 * Runs the client against real local peers: one plain http server, four TLS servers and a
 * tinyproxy, started once for the suite and shared through `peers_`. Most tests go through `get`,
 * which builds a client for a single request, or through `echo`, which returns the server's JSON
 * account of what it received, so the bytes on the wire are checked and not just the result.
 * Failures are mostly compared as whole texts, including the URL they name. The process
 * environment is shared state: set-up clears the proxy variables and names the test CA, and a test
 * that sets proxy variables clears them again.
 */
#include "platform/http/http_client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <stop_token>
#include <thread>
#include <vector>

#include "platform/http/testing/test_servers.hpp"
#include "support/task_runtime.hpp"

namespace morvella::http {
namespace {

using testing::TempDir;
using testing::TestServer;
using testing::Tinyproxy;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Both spellings are listed because tests set either. REQUEST_METHOD is among them because its
// presence marks a CGI process, which changes how HTTP_PROXY is treated. A variable that a test
// sets but this list lacks would leak into the tests after it.
constexpr const char* kProxyVariables[] = {"ALL_PROXY",  "all_proxy",   "HTTP_PROXY",
                                           "http_proxy", "HTTPS_PROXY", "https_proxy",
                                           "NO_PROXY",   "no_proxy",    "REQUEST_METHOD"};

// Sets environment variables for one test and clears every proxy variable afterwards.
class ScopedEnvironment {
 public:
  // The last argument of setenv makes it replace a value that is already there. The change holds
  // for the whole process, so the object has to exist before the request is made and outlive it.
  explicit ScopedEnvironment(const Headers& values) {
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
  }
  // Clears the variables instead of restoring earlier values, which matches the state that the
  // suite's set-up leaves.
  ~ScopedEnvironment() {
    for (const char* name : kProxyVariables) ::unsetenv(name);
  }
};

// Members are destroyed last to first, so the proxy and the servers go before the directory that
// holds their files. `dir` therefore has to stay the first member.
struct Peers {
  TempDir dir;
  std::optional<TestServer> plain, tls, wrong_name, unknown_issuer, expired;
  std::optional<Tinyproxy> proxy;
};

class HttpClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A proxy configured on the machine that runs the tests would otherwise carry their requests.
    for (const char* name : kProxyVariables) ::unsetenv(name);
    peers_ = new Peers();
    const auto& dir = peers_->dir;
    // The certificates have to be written before the TLS servers start, because each of those is
    // given the paths of its .pem and .key files.
    ASSERT_TRUE(testing::make_test_certificates(dir.path()));
    // The test CA stands in for the system's trust store.
    ::setenv("SSL_CERT_FILE", dir.file("ca.pem").c_str(), 1);
    // Fills a slot instead of returning the server, because ASSERT_TRUE can only be used in a
    // function that returns void. A null name starts a plain http server; "localhost" starts a TLS
    // one with localhost.pem and localhost.key.
    auto start = [&](std::optional<TestServer>& slot, const char* name) {
      auto server = name ? TestServer::start(dir.file(std::string(name) + ".pem"),
                                             dir.file(std::string(name) + ".key"))
                         : TestServer::start();
      ASSERT_TRUE(server) << server.error().message;
      slot.emplace(std::move(*server));
    };
    start(peers_->plain, nullptr);
    start(peers_->tls, "localhost");
    // The client has to refuse this server and the next two; only `tls` is expected to pass the
    // certificate checks.
    start(peers_->wrong_name, "wrong-name");
    start(peers_->unknown_issuer, "unknown-issuer");
    start(peers_->expired, "expired");
    auto proxy = Tinyproxy::start(dir.path());
    ASSERT_TRUE(proxy) << proxy.error().message;
    peers_->proxy.emplace(std::move(*proxy));
  }
  static void TearDownTestSuite() {
    delete peers_;
    peers_ = nullptr;
  }

  // The client is destroyed when this returns, so a test that reads the body afterwards relies on
  // the response owning its transfer.
  static HttpResult<HttpResponse> get(const std::string& url, const Headers& headers = {},
                                      HttpClientOptions options = {}) {
    auto client = HttpClient::build(std::move(options));
    if (!client) return client.error();
    HttpRequest request;
    request.url = url;
    // Appending keeps repeated names, which the header tests need. The method stays at its
    // default, which has to be GET for `send` to accept it.
    for (const auto& [name, value] : headers) request.headers.append(name, value);
    return client->send(request);
  }

  // Folds a failure of the request or of the body into an object with the single key "error", so a
  // caller can test for that key and print the reason before looking at the headers.
  static nlohmann::json echo(const std::string& url, const Headers& headers = {},
                             HttpClientOptions options = {}) {
    auto response = get(url, headers, std::move(options));
    if (!response) return {{"error", response.error().text()}};
    auto body = response->read_all();
    if (!body) return {{"error", body.error().text()}};
    return nlohmann::json::parse(*body);
  }

  // A success becomes a text such as "status 200", so one string comparison covers both outcomes
  // and a wrong one shows what happened instead.
  static std::string error_text(const std::string& url, HttpClientOptions options = {}) {
    auto response = get(url, {}, std::move(options));
    return response ? "status " + std::to_string(response->status()) : response.error().text();
  }

  // Nothing is expected to listen on this port, so a request sent through this proxy fails. Tests
  // use it to tell whether a proxy was used or passed over.
  static std::string dead_proxy() {
    return "http://127.0.0.1:" + std::to_string(testing::unused_port());
  }

  static Peers* peers_;
};

Peers* HttpClientTest::peers_ = nullptr;

TEST_F(HttpClientTest, SendsDefaultHeadersInLowerCaseAfterTheCallersOwn) {
  const std::string host = "localhost:" + std::to_string(peers_->tls->port());
  // The query goes to the server but the fragment does not: "/echo?q=1#fragment" arrives as
  // "/echo?q=1".
  auto seen = echo(peers_->tls->url("/echo?q=1#fragment"));
  ASSERT_FALSE(seen.contains("error")) << seen.dump();
  EXPECT_EQ(seen["request_line"], "GET /echo?q=1 HTTP/1.1");
  // Built from `Headers` because that type becomes an array of two-element arrays, which keeps
  // order and repeats. A braced list of string pairs would become a JSON object and lose both.
  EXPECT_EQ(seen["headers"],
            nlohmann::json(
                Headers{{"user-agent", "host-updater/2.10.1"}, {"accept", "*/*"}, {"host", host}}));
  // Only HTTP/1.1 is offered, over TLS 1.2 or 1.3, even to a server that prefers h2.
  EXPECT_EQ(seen["alpn_offered"], nlohmann::json({"http/1.1"}));
  EXPECT_EQ(seen["alpn_selected"], "http/1.1");
  EXPECT_EQ(seen["tls_versions_offered"], nlohmann::json({"TLSv1.3", "TLSv1.2"}));

  // The caller's headers keep their order and repeats; Accept and User-Agent replace defaults.
  seen = echo(peers_->tls->url("/echo"), {{"X-First", "1"},
                                          {"ACCEPT", "application/json"},
                                          {"User-Agent", "custom/1"},
                                          {"x-first", "2"},
                                          {"X-Empty", ""}});
  // The two x-first lines stay apart, with the others between them, so headers are neither merged
  // nor sorted. X-Empty arrives with an empty value only because it is handed to libcurl as
  // "x-empty;".
  EXPECT_EQ(seen["headers"], nlohmann::json(Headers{{"x-first", "1"},
                                                    {"accept", "application/json"},
                                                    {"user-agent", "custom/1"},
                                                    {"x-first", "2"},
                                                    {"x-empty", ""},
                                                    {"host", host}}));

  // The Host header of a default port has no port; the options' user agent is used.
  HttpClientOptions options;
  options.user_agent = "other-agent/3";
  seen = echo(peers_->plain->url("/echo"), {{"Accept", "application/octet-stream"}}, options);
  EXPECT_EQ(seen["request_line"], "GET /echo HTTP/1.1");
  // Accept comes first because it is the caller's; the user agent is added as a default after it,
  // and host closes the list.
  EXPECT_EQ(seen["headers"], nlohmann::json(Headers{
                                 {"accept", "application/octet-stream"},
                                 {"user-agent", "other-agent/3"},
                                 {"host", "127.0.0.1:" + std::to_string(peers_->plain->port())}}));
}

TEST_F(HttpClientTest, RefusesHeadersThatWouldBreakTheRequest) {
  // A space in the name, a line break in the value that would smuggle in a second header, and an
  // empty name.
  for (const auto& header : std::vector<std::pair<std::string, std::string>>{
           {"Bad Name", "x"}, {"X-Split", "a\r\nInjected: yes"}, {"", "x"}}) {
    auto response = get(peers_->plain->url("/echo"), {header});
    ASSERT_FALSE(response);
    // The builder kind shows that the request was refused before a transfer was started.
    EXPECT_EQ(response.error().kind, TransportErrorKind::Builder);
  }
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndFailsOnTheEleventh) {
  // The number in the path counts down with each hop, so /redirect/10 takes exactly ten redirects
  // to reach /redirect/0, which answers "arrived".
  auto response = get(peers_->tls->url("/redirect/10"));
  ASSERT_TRUE(response) << response.error().text();
  EXPECT_EQ(response->status(), 200);
  EXPECT_EQ(response->url(), peers_->tls->url("/redirect/0"));
  EXPECT_EQ(*response->read_all(), "arrived");

  // Ten hops lead from /redirect/11 to /redirect/1. Its answer asks for the eleventh, so that is
  // the URL the error names, not the one first requested.
  EXPECT_EQ(error_text(peers_->tls->url("/redirect/11")),
            "error following redirect for url (" + peers_->tls->url("/redirect/1") + ")");
}

TEST_F(HttpClientTest, FollowsEvery3xxWithALocationAndHandsOverOneWithout) {
  // 300 and 399 are the two ends of the range. Codes such as 304 and 305 are in the list because
  // the client looks at the range and the Location, not at what a code means.
  for (int status : {300, 301, 302, 303, 304, 305, 306, 307, 308, 399}) {
    const std::string code = std::to_string(status);
    // The server takes everything after the question mark as the Location to send, here the
    // relative "/redirect/0".
    auto response = get(peers_->plain->url("/redirect-status/" + code + "?/redirect/0"));
    ASSERT_TRUE(response) << status << ": " << response.error().text();
    EXPECT_EQ(response->status(), 200) << status;
    EXPECT_EQ(response->url(), peers_->plain->url("/redirect/0")) << status;

    // Without a Location the 3xx answer itself is the response.
    response = get(peers_->plain->url("/status/" + code));
    ASSERT_TRUE(response) << status << ": " << response.error().text();
    EXPECT_EQ(response->status(), status);
    EXPECT_EQ(response->url(), peers_->plain->url("/status/" + code));
  }
  // Other codes with a Location are not followed.
  for (int status : {200, 201, 299, 400, 404}) {
    // 299 and 400 lie just outside the redirect range on either side.
    auto response =
        get(peers_->plain->url("/redirect-status/" + std::to_string(status) + "?/redirect/0"));
    ASSERT_TRUE(response) << status;
    EXPECT_EQ(response->status(), status);
  }
}

TEST_F(HttpClientTest, TheHostHeaderAlwaysComesFromTheUrl) {
  const std::string host = "127.0.0.1:" + std::to_string(peers_->plain->port());
  // One replacement, two in different letter case with another header in front, and an empty
  // value. None of them may reach the server or suppress the real line.
  const std::vector<Headers> callers = {
      {{"Host", "other.example"}},
      {{"X-Before", "1"}, {"HOST", "other.example:8080"}, {"host", "third.example"}},
      {{"host", ""}},
  };
  for (const auto& headers : callers) {
    auto seen = echo(peers_->plain->url("/echo"), headers);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    Headers expected;
    // Only the second case has more than one header, so the size tells when x-before is expected.
    if (headers.size() > 1) expected.push_back({"x-before", "1"});
    expected.insert(expected.end(),
                    {{"user-agent", "host-updater/2.10.1"}, {"accept", "*/*"}, {"host", host}});
    EXPECT_EQ(seen["headers"], nlohmann::json(expected)) << headers[0].second;
  }
  // After a redirect to another origin the Host header names the new one.
  auto seen = echo(peers_->plain->url("/redirect-to?" + peers_->tls->url("/echo")),
                   {{"Host", "other.example"}});
  // Host is the last line the client writes, so the last element is the one to check. The caller's
  // value has to be dropped on the second hop as well as the first.
  EXPECT_EQ(seen["headers"].back(),
            nlohmann::json({"host", "localhost:" + std::to_string(peers_->tls->port())}));
}

TEST_F(HttpClientTest, RedirectsKeepHeadersButNotCredentialsForAnotherOrigin) {
  const auto to = [](const std::string& target) {
    return peers_->tls->url("/redirect-to?" + target);
  };
  const Headers headers{{"Authorization", "Bearer secret"}, {"X-Keep", "1"}, {"Cookie", "a=b"}};
  // Joins the names in the order received, each followed by a space, so one comparison covers
  // presence, order and absence. The expected texts end in a space for that reason.
  auto names = [](const nlohmann::json& seen) {
    std::string out;
    for (const auto& header : seen["headers"]) out += header[0].get<std::string>() + " ";
    return out;
  };
  // Same origin (a relative Location): everything goes along.
  EXPECT_EQ(names(echo(to("/echo"), headers)),
            "authorization x-keep cookie user-agent accept host ");
  // Another origin: credentials stay behind.
  EXPECT_EQ(names(echo(peers_->plain->url("/redirect-to?" + peers_->tls->url("/echo")), headers)),
            "x-keep user-agent accept host ");
  // A Location that cannot be followed.
  EXPECT_EQ(error_text(to("ftp://127.0.0.1/x")),
            "error following redirect for url (" + to("ftp://127.0.0.1/x") + ")");
}

TEST_F(HttpClientTest, ARequestThatHasUsedHttpsNeverContinuesOverHttp) {
  const auto via = [](const std::optional<TestServer>& server, const std::string& target) {
    return server->url("/redirect-to?" + target);
  };
  const std::string plain_echo = peers_->plain->url("/echo");
  const std::string tls_echo = peers_->tls->url("/echo");
  // The refusal names the URL that asked for the hop.
  const std::string downgrade = via(peers_->tls, plain_echo);
  // The reason follows the closing bracket of the URL, which is how a failure that the client
  // caused itself differs from a plain redirect error.
  const std::string refused = "error following redirect for url (" + downgrade +
                              "): a redirect from https to http is not followed";
  EXPECT_EQ(error_text(downgrade), refused);
  // Also when the request itself began on plain http and moved up to https on the way.
  EXPECT_EQ(error_text(via(peers_->plain, downgrade)), refused);
  // Plain http may move up to https; https stays on https.
  EXPECT_EQ(error_text(via(peers_->plain, tls_echo)), "status 200");
  EXPECT_EQ(error_text(via(peers_->tls, tls_echo)), "status 200");
}

TEST_F(HttpClientTest, RefusesCertificatesTheSystemDoesNotTrust) {
  // The text ends at the bracket: a failed handshake or connection is not an interruption by the
  // client, so no reason is added.
  const auto refused = [](const std::string& url) {
    return "error sending request for url (" + url + ")";
  };
  // Pointers, because the servers are held in `peers_` and are only borrowed here.
  for (const auto* server : {&peers_->wrong_name, &peers_->unknown_issuer, &peers_->expired}) {
    const auto url = (*server)->url("/echo");
    EXPECT_EQ(error_text(url), refused(url));
  }
  // The same server passes with its name, and by address (the certificate names 127.0.0.1).
  EXPECT_EQ(error_text(peers_->tls->url("/echo")), "status 200");
  // The second argument replaces the host in the URL, so the same certificate is checked against
  // an address instead of a name.
  EXPECT_EQ(error_text(peers_->tls->url("/echo", "127.0.0.1")), "status 200");
  // A refused connection reads the same as a refused certificate.
  const auto closed = "http://127.0.0.1:" + std::to_string(testing::unused_port()) + "/";
  EXPECT_EQ(error_text(closed), refused(closed));
}

TEST_F(HttpClientTest, StatusCodesAreResponsesAndBodiesArriveAsSent) {
  auto response = get(peers_->plain->url("/status/500"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 500);
  // "status body" is 11 bytes long, so header and body agree.
  EXPECT_EQ(response->headers().get("content-length"), "11");
  EXPECT_EQ(*response->read_all(), "status body");

  // A chunked body, chunk by chunk.
  response = get(peers_->tls->url("/chunked"));
  ASSERT_TRUE(response);
  std::string body;
  // Each round has three outcomes: a failure, an empty optional at the end of the body, or a piece
  // that is copied before the next call makes its view invalid.
  for (;;) {
    auto chunk = response->next_chunk();
    ASSERT_TRUE(chunk) << chunk.error().text();
    if (!*chunk) break;
    body += **chunk;
  }
  EXPECT_EQ(body, "first second third");

  // The same streamed: the pieces add up; a receiver that answers false stops the body.
  for (bool keep_going : {true, false}) {
    // A body can be read only once, so each pass sends a new request.
    response = get(peers_->tls->url("/chunked"));
    ASSERT_TRUE(response);
    std::string streamed;
    int calls = 0;
    auto total = response->stream_body([&](std::string_view piece) {
      streamed += piece;
      ++calls;
      return keep_going;
    });
    if (keep_going) {
      ASSERT_TRUE(total) << total.error().text();
      EXPECT_EQ(*total, streamed.size());
      EXPECT_EQ(streamed, "first second third");
    } else {
      ASSERT_FALSE(total);
      // No reason follows the URL: a receiver that stops the body is reported as a bare body
      // error.
      EXPECT_EQ(total.error().text(),
                "request or response body error for url (" + peers_->tls->url("/chunked") + ")");
      // After the first false the receiver is not called again, though more of the body was to
      // come.
      EXPECT_EQ(calls, 1);
    }
  }

  // A compressed body is handed over exactly as received.
  response = get(peers_->plain->url("/gzip"));
  ASSERT_TRUE(response);
  EXPECT_EQ(response->headers().get("content-encoding"), "gzip");
  auto compressed = response->read_all();
  ASSERT_TRUE(compressed);
  // These two bytes open every gzip stream, so finding them shows that the body was not unpacked
  // on the way.
  EXPECT_EQ(compressed->substr(0, 2), "\x1f\x8b");

  // A body cut short fails the read.
  response = get(peers_->plain->url("/truncated"));
  ASSERT_TRUE(response);
  auto cut = response->read_all();
  ASSERT_FALSE(cut);
  // The kind follows from the reading method: `read_all` reports decode errors, while the other
  // two report body errors.
  EXPECT_EQ(cut.error().text(),
            "error decoding response body for url (" + peers_->plain->url("/truncated") + ")");
}

TEST_F(HttpClientTest, AStreamedBodyComesInPiecesOfAtMostTheReceiveBuffer) {
  // Plain bodies are read a buffer at a time, TLS ones a record at a time and gathered; what
  // arrived with the head is cut to the same size.
  constexpr std::size_t kBody = 3 * 1024 * 1024 + 5;
  HttpClientOptions options;
  // The body is 48 times this size plus 5 bytes, so it needs at least 49 pieces and cannot be made
  // up of full ones alone.
  options.receive_buffer = 64 * 1024;
  for (const TestServer* server : {&*peers_->plain, &*peers_->tls}) {
    const std::string url = server->url("/bytes/" + std::to_string(kBody));
    SCOPED_TRACE(url);
    auto response = get(url, {}, options);
    ASSERT_TRUE(response) << response.error().text();
    std::size_t received = 0;
    std::size_t largest = 0;
    auto total = response->stream_body([&](std::string_view piece) {
      received += piece.size();
      // Only the upper bound is fixed. How many bytes one read finds depends on timing, so smaller
      // pieces are fine and their number is not checked.
      largest = std::max(largest, piece.size());
      return true;
    });
    ASSERT_TRUE(total) << total.error().text();
    EXPECT_EQ(*total, kBody);
    EXPECT_EQ(received, kBody);
    EXPECT_LE(largest, options.receive_buffer);
  }
}

TEST_F(HttpClientTest, EveryByteThatHasArrivedByAReadIsOnePiece) {
  // The receiver holds on to the first piece until the server has sent the whole body, which is
  // small enough to wait in the socket meanwhile: its TLS records then go over as one piece
  // (the head's read may already have taken them all).
  constexpr std::size_t kBody = 60000;  // four records
  const std::string url = peers_->tls->url("/claimed/" + std::to_string(kBody));
  auto response = get(url);
  ASSERT_TRUE(response) << response.error().text();
  std::vector<std::size_t> pieces;
  auto total = response->stream_body([&](std::string_view piece) {
    // Waits inside the first call only, up to 30 seconds, for the server's report that it has sent
    // everything. EXPECT is used because ASSERT would not compile in a lambda that returns bool.
    if (pieces.empty()) {
      auto report = peers_->tls->next_report(30000);
      EXPECT_TRUE(report) << report.error().message;
    }
    pieces.push_back(piece.size());
    return true;
  });
  ASSERT_TRUE(total) << total.error().text();
  EXPECT_EQ(*total, kBody);
  // One piece for what had arrived by the first read and one for all the rest. If each TLS record
  // came separately, 60000 bytes would take four.
  EXPECT_LE(pieces.size(), 2u);
}

TEST_F(HttpClientTest, TimeOutBeforeTheHeadIsARequestErrorAndDuringTheBodyABodyError) {
  HttpClientOptions options;
  options.timeout = std::chrono::milliseconds(300);
  const auto slow_head = peers_->tls->url("/slow-head/3000");
  // A time-out adds no reason after the URL, unlike the stall limit and a stop request.
  EXPECT_EQ(error_text(slow_head, options), "error sending request for url (" + slow_head + ")");

  const auto slow_body = peers_->tls->url("/slow-body");
  // Long enough for the head and the first ten bytes to arrive, too short for the rest of the
  // body.
  options.timeout = std::chrono::milliseconds(800);
  auto response = get(slow_body, {}, options);
  ASSERT_TRUE(response) << response.error().text();
  std::string received;
  // Declared outside the loop, because after it the result tells whether the body ended or failed.
  // It starts as a success without a piece, since the type needs some value.
  HttpResult<std::optional<std::string_view>> chunk = std::optional<std::string_view>();
  while ((chunk = response->next_chunk()) && *chunk) received += **chunk;
  // Bytes that came before the deadline have been handed over even though the read fails in the
  // end.
  EXPECT_EQ(received, "0123456789");
  ASSERT_FALSE(chunk);
  EXPECT_EQ(chunk.error().text(), "request or response body error for url (" + slow_body + ")");

  response = get(slow_body, {}, options);
  ASSERT_TRUE(response);
  auto whole = response->read_all();
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().text(), "error decoding response body for url (" + slow_body + ")");

  // One deadline covers every redirect hop: each hop fits in it, the chain does not.
  options.timeout = std::chrono::milliseconds(1000);
  const auto text = error_text(peers_->plain->url("/slow-redirect/4"), options);
  // Finding the text at position 0 means that it starts this way. Which hop is under way when the
  // second runs out depends on timing, so the number at the end of the path is left open.
  EXPECT_EQ(
      text.rfind("error sending request for url (" + peers_->plain->url("/slow-redirect/"), 0), 0u)
      << text;
}

TEST_F(HttpClientTest, WithoutATimeOutAStalledExchangeEndsAfterTheStallLimit) {
  using std::chrono::milliseconds;
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::steady_clock::now() - start;
  };
  HttpClientOptions options;
  options.stall_limit = milliseconds(500);
  // Begins with the bracket that closes the URL, so it can be appended straight after it.
  const std::string reason = "): no data received for 500 ms";

  // Before the head: the request fails.
  auto start = std::chrono::steady_clock::now();
  const auto slow_head = peers_->tls->url("/slow-head/10000");
  EXPECT_EQ(error_text(slow_head, options), "error sending request for url (" + slow_head + reason);
  // Ten times the limit, which leaves room for a busy machine and still shows that the wait was
  // cut short.
  EXPECT_LT(since(start), std::chrono::seconds(5));

  // After the head and ten bytes: the body fails, read chunk by chunk, streamed or whole.
  const auto slow_body = peers_->tls->url("/slow-body");
  for (const std::string way : {"chunks", "stream", "whole"}) {
    SCOPED_TRACE(way);
    start = std::chrono::steady_clock::now();
    auto response = get(slow_body, {}, options);
    ASSERT_TRUE(response) << response.error().text();
    std::string received;
    // Takes the error from whichever way the body is read, so the checks after the branches are
    // shared.
    std::optional<TransportError> failure;
    if (way == "chunks") {
      for (;;) {
        auto chunk = response->next_chunk();
        // Saved before the loop is left, because `chunk` lives only for one round.
        if (!chunk) failure = chunk.error();
        if (!chunk || !*chunk) break;
        received += **chunk;
      }
    } else if (way == "stream") {
      auto total = response->stream_body([&](std::string_view piece) {
        received += piece;
        return true;
      });
      if (!total) failure = total.error();
    } else {
      auto whole = response->read_all();
      if (!whole) failure = whole.error();
    }
    ASSERT_TRUE(failure);
    const std::string kind =
        way == "whole" ? "error decoding response body" : "request or response body error";
    EXPECT_EQ(failure->text(), kind + " for url (" + slow_body + reason);
    // `read_all` returns either the whole body or an error, so the ten bytes that did arrive
    // cannot be seen that way.
    if (way != "whole") {
      EXPECT_EQ(received, "0123456789");
    }
    EXPECT_LT(since(start), std::chrono::seconds(5));
  }

  // A body whose bytes keep coming, each well within the limit, arrives whole however long
  // it takes altogether.
  auto dribble = get(peers_->plain->url("/dribble/8"), {}, options);
  ASSERT_TRUE(dribble);
  auto body = dribble->read_all();
  ASSERT_TRUE(body) << body.error().text();
  EXPECT_EQ(*body, "dddddddd");

  // With a time-out the limit does not apply: the time-out alone decides.
  options.stall_limit = milliseconds(200);
  options.timeout = milliseconds(5000);
  // The head is meant to come after the 200 ms limit but well before the 5 s time-out. Were the
  // limit still in force, this would be an error text.
  EXPECT_EQ(error_text(peers_->tls->url("/slow-head/800"), options), "status 200");
}

TEST_F(HttpClientTest, AStopRequestEndsTheExchangeWhereverItWaits) {
  const std::string stopped = "): stopped because the program is ending";
  struct Case {
    std::string path;
    std::optional<std::chrono::milliseconds> timeout;
    std::string kind;  // of the failure
  };
  // One wait for the head and two for the body, without and with a time-out, as a stop has to
  // break into a wait whether or not a deadline bounds it.
  for (const Case& c : std::vector<Case>{
           {"/slow-head/20000", std::nullopt, "error sending request"},
           {"/slow-body", std::nullopt, "request or response body error"},
           {"/slow-body", std::chrono::minutes(1), "request or response body error"},
       }) {
    SCOPED_TRACE(c.path);
    std::stop_source stop;
    HttpClientOptions options;
    options.timeout = c.timeout;
    // The token shares its state with `stop`, so a request made on the other thread is seen by the
    // running exchange.
    options.stop = stop.get_token();
    std::chrono::steady_clock::time_point stop_time;
    std::thread stopper([&] {
      // Gives the exchange time to reach the point where it waits.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      // Taken just before the request, so the measured delay covers all of the reaction.
      stop_time = std::chrono::steady_clock::now();
      stop.request_stop();
    });
    const std::string url = peers_->tls->url(c.path);
    std::string text;
    // With a slow head, `get` itself blocks until the stop. With a slow body it returns a
    // response, and the stop arrives while the body is streamed.
    if (auto response = get(url, {}, options); !response) {
      text = response.error().text();
    } else {
      auto total = response->stream_body([](std::string_view) { return true; });
      text = total ? "finished" : total.error().text();
    }
    const auto ended = std::chrono::steady_clock::now();
    // `ended` is read before this so that joining does not count. `stop_time` may be read only
    // after it, since the other thread writes it without a lock.
    stopper.join();
    EXPECT_EQ(text, c.kind + " for url (" + url + stopped);
    EXPECT_LT(ended - stop_time, std::chrono::seconds(1));
  }
  // A request made after the stop does not start.
  std::stop_source stop;
  stop.request_stop();
  HttpClientOptions options;
  options.stop = stop.get_token();
  const auto url = peers_->tls->url("/echo");
  // The URL and options are valid, so this is a request error with the stop reason, not a builder
  // error.
  EXPECT_EQ(error_text(url, options), "error sending request for url (" + url + stopped);
}

TEST_F(HttpClientTest, OptionProxyTunnelsHttpsAndBeatsTheEnvironment) {
  // The environment offers a dead proxy and an exemption for every host. Either one would keep the
  // request away from tinyproxy, so finding it in the proxy's log shows that the option overrides
  // both.
  ScopedEnvironment env({{"HTTPS_PROXY", dead_proxy()}, {"NO_PROXY", "*"}});
  HttpClientOptions options;
  options.proxy = peers_->proxy->url();
  auto seen = echo(peers_->tls->url("/echo"), {{"Accept", "application/json"}}, options);
  ASSERT_FALSE(seen.contains("error")) << seen.dump();
  // The tunnel carries the same request and the TLS handshake end to end.
  EXPECT_EQ(seen["alpn_offered"], nlohmann::json({"http/1.1"}));
  // The caller's header is still the first one the server sees, so nothing was put in front of it
  // for the proxy.
  EXPECT_EQ(seen["headers"][0], nlohmann::json({"accept", "application/json"}));
  EXPECT_NE(peers_->proxy->log().find("CONNECT localhost:" + std::to_string(peers_->tls->port())),
            std::string::npos);

  // A plain http target goes through the option proxy too, without a tunnel.
  seen = echo(peers_->plain->url("/echo"), {}, options);
  ASSERT_FALSE(seen.contains("error")) << seen.dump();
  // Tinyproxy adds a header with its own name to requests it forwards. It can do so here because
  // it reads the plain request, while in a tunnel it only passes encrypted bytes.
  EXPECT_NE(seen["headers"].dump().find("tinyproxy"), std::string::npos) << seen.dump();

  // The certificate checks hold through the tunnel.
  const auto wrong = peers_->wrong_name->url("/echo");
  // The error names the target, not the proxy, and reads the same as without one.
  EXPECT_EQ(error_text(wrong, options), "error sending request for url (" + wrong + ")");
}

TEST_F(HttpClientTest, EnvironmentProxiesFollowTheCgiAndNoProxyRules) {
  const std::string plain = peers_->plain->url("/echo");
  {
    // The inner blocks end each environment before the next one starts, so the cases cannot affect
    // one another.
    ScopedEnvironment env({{"HTTP_PROXY", peers_->proxy->url()}});
    auto seen = echo(plain);
    EXPECT_NE(seen["headers"].dump().find("tinyproxy"), std::string::npos) << seen.dump();
  }
  {
    // In a CGI process HTTP_PROXY is ignored (the dead proxy would fail the request)...
    ScopedEnvironment env({{"REQUEST_METHOD", "GET"},
                           {"HTTP_PROXY", dead_proxy()},
                           {"http_proxy", dead_proxy()},
                           {"HTTPS_PROXY", peers_->proxy->url()}});
    auto seen = echo(plain);
    ASSERT_FALSE(seen.contains("error")) << seen.dump();
    // Without the proxy's mark, the request must have gone straight to the server.
    EXPECT_EQ(seen["headers"].dump().find("tinyproxy"), std::string::npos) << seen.dump();
    // ...while HTTPS_PROXY still carries https targets.
    const std::string before = peers_->proxy->log();
    EXPECT_EQ(error_text(peers_->tls->url("/echo")), "status 200");
    // The log was copied before the request, so its growth shows that this request passed through
    // the proxy.
    EXPECT_GT(peers_->proxy->log().size(), before.size());
  }
  {
    // The matching name is the second entry and has a space before it, so the list has to be split
    // and trimmed. A missed match would go to the dead proxy and fail.
    ScopedEnvironment env({{"HTTPS_PROXY", dead_proxy()}, {"NO_PROXY", "example.org, localhost"}});
    EXPECT_EQ(error_text(peers_->tls->url("/echo")), "status 200");
  }
  {
    // Without NO_PROXY the dead proxy is used, and fails like any unreachable peer.
    ScopedEnvironment env({{"https_proxy", dead_proxy()}});
    const auto url = peers_->tls->url("/echo");
    EXPECT_EQ(error_text(url), "error sending request for url (" + url + ")");
  }
}

TEST_F(HttpClientTest, AnUnusableProxyIsABuilderError) {
  // A scheme that cannot serve as a proxy, a URL without a host and an address whose bracket is
  // never closed.
  for (const char* proxy : {"ftp://127.0.0.1:21", "http://", "http://[::1"}) {
    HttpClientOptions options;
    options.proxy = proxy;
    // The failure comes from `build`, before there is any request, and so its text carries no URL.
    auto client = HttpClient::build(options);
    ASSERT_FALSE(client) << proxy;
    EXPECT_EQ(client.error().text(), "builder error");
  }
  // This URL can be parsed and is refused only for its scheme, so the error can name it.
  EXPECT_EQ(error_text("ftp://127.0.0.1/file"), "builder error for url (ftp://127.0.0.1/file)");
}

TEST_F(HttpClientTest, RunsOnTheTaskRuntimeWorkers) {
  // Two workers for two tasks, so both requests can block at the same time.
  TaskRuntime runtime(2);
  const std::string url = peers_->tls->url("/bytes/5000000");
  // Returns the error text in place of a body, so a failure shows up as a mismatch below. It
  // refers to `url`, so both waits have to finish before the test ends.
  auto fetch = [&] {
    auto response = get(url);
    if (!response) return response.error().text();
    auto body = response->read_all();
    return body ? *body : body.error().text();
  };
  auto a = runtime.spawn(fetch);
  auto b = runtime.spawn(fetch);
  // Compared inside EXPECT_TRUE so that a mismatch does not print five million characters.
  EXPECT_TRUE(a.wait() == std::string(5000000, 'x'));
  EXPECT_TRUE(b.wait() == std::string(5000000, 'x'));
}

}  // namespace
}  // namespace morvella::http
