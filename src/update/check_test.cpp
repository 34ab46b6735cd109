// The check against real HTTPS servers on loopback: a release server answering from a routes
// file, certificates from a test CA trusted through SSL_CERT_FILE.

#include "update/check.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/http/testing/test_servers.hpp"
#include "update/testing/release_server.hpp"

namespace morvella::update {
namespace {

namespace ht = http::testing;
using testing::ReleaseServer;
using testing::trust_test_certificates;

// The version carries a `v` that the offer drops: the tests expect 1.2.0. The offers point to the
// Linux entry; the macOS entry and the unsorted `extra` object let the raw manifest test see that
// unused parts survive.
const std::string kGoodManifest = R"({"version": "v1.2.0", "notes": "Faster tables",
  "pub_date": "2025-06-01T10:00:00+05:30", "extra": {"z": 1, "a": 2},
  "platforms": {"linux-x86_64-app": {"url": "https://dl.example/app.tar.gz", "signature": "c2ln"},
                "darwin-x86_64": {"url": "https://dl.example/mac.tar.gz", "signature": "bA=="}}})";

// One certificate directory and one release server serve the whole suite, so tests share the
// server's routes and its request log. SetUp() empties the log before each test, and a test that
// replaces the routes must put default_routes() back, or later tests would miss their endpoints.
class UpdateCheck : public ::testing::Test {
 protected:
  // The directory comes first because the certificates and the server both use it. A failed ASSERT
  // returns from here with the later steps undone.
  static void SetUpTestSuite() {
    dir_ = new ht::TempDir();
    ASSERT_TRUE(trust_test_certificates(*dir_));
    server_ = new ReleaseServer(*dir_);
    ASSERT_TRUE(server_->running());
    server_->set_routes(default_routes());
  }
  // `/server-error` has a body that is valid JSON, so only its status can rule it out, while
  // `/not-json` has a good status and fails on its body. `/dynamic` names its one download at the
  // top level, without `platforms`.
  static nlohmann::json default_routes() {
    return {
        {"/good", {{"status", 200}, {"body", kGoodManifest}}},
        {"/older", {{"status", 200}, {"body", R"({"version": "0.9.0", "platforms":
                     {"linux-x86_64": {"url": "https://dl.example/o", "signature": "s"}}})"}}},
        {"/no-version", {{"status", 200}, {"body", R"({"platforms": {}})"}}},
        {"/dynamic", {{"status", 200}, {"body", R"({"version": "2.0.0",
                      "url": "https://dl.example/dyn.tar.gz", "signature": "ZHlu"})"}}},
        {"/no-content", {{"status", 204}}},
        {"/not-json", {{"status", 200}, {"body", "<html>release</html>"}, {"type", "text/html"}}},
        {"/server-error", {{"status", 500}, {"body", "{}"}}},
        {"/echo-version", {{"status", 200}, {"body", kGoodManifest}}},
    };
  }
  static void TearDownTestSuite() {
    delete server_;
    delete dir_;
  }
  void SetUp() override { server_->take_requests(); }

  // The current version lies between the 0.9.0 of `/older` and the 1.2.0 of `/good`, so only the
  // second is offered. Each endpoint must parse, since the result is dereferenced without a check.
  static UpdaterOptions options_for(const std::vector<std::string>& endpoints) {
    UpdaterOptions options;
    for (const std::string& e : endpoints) options.endpoints.push_back(*url::parse(e));
    options.current_version = *parse_semver("1.0.0");
    options.public_key = "key";
    options.install_location = "/Applications/Morvella.app";
    return options;
  }
  static std::string unreachable(const std::string& path) {
    return "https://localhost:" + std::to_string(ht::unused_port()) + path;
  }
  static std::vector<std::string> requested_paths() {
    std::vector<std::string> paths;
    for (const auto& request : server_->take_requests()) paths.push_back(request["path"]);
    return paths;
  }

  static ht::TempDir* dir_;
  static ReleaseServer* server_;
};
ht::TempDir* UpdateCheck::dir_ = nullptr;
ReleaseServer* UpdateCheck::server_ = nullptr;

// The outer result is tested before the optional inside it, as a failed one holds no optional to
// look at. One string for all three outcomes lets the tables below compare an error, no update and
// an offer alike.
std::string describe(const CheckOutcome& outcome) {
  if (!outcome) return "error: " + outcome.error().message;
  if (!*outcome) return "no update";
  return "offer " + (*outcome)->version + " from " + (*outcome)->download_url.href();
}

TEST_F(UpdateCheck, EndpointSequences) {
  const std::string dead = unreachable("/latest.json");
  const std::string good = "offer 1.2.0 from https://dl.example/app.tar.gz";
  struct Case {
    std::string name;
    std::vector<std::string> endpoints;
    std::string outcome;
    // Paths the release server saw, in order; the dead endpoint is absent because its request does
    // not reach that server.
    std::vector<std::string> asked;
  };
  // Together the cases fix what each answer does. A transport error or a bad manifest is
  // remembered, the later one winning, and the next endpoint is asked; 404 and 500 are passed over
  // without touching that memory; 204, a body that is not JSON and a valid manifest end the check,
  // as the endpoints missing from `asked` show.
  const Case cases[] = {
      {"good manifest", {server_->url("/good")}, good, {"/good"}},
      {"unreachable then 404 keeps the transport error",
       {dead, server_->url("/missing")},
       "error: error sending request for url (" + dead + ")",
       {"/missing"}},
      {"404 and 500 only",
       {server_->url("/missing"), server_->url("/server-error")},
       "error: Could not fetch a valid release JSON from the remote",
       {"/missing", "/server-error"}},
      {"204 ends the check",
       {server_->url("/no-content"), server_->url("/good")},
       "no update",
       {"/no-content"}},
      {"204 after a failure", {dead, server_->url("/no-content")}, "no update", {"/no-content"}},
      {"not JSON ends the check",
       {server_->url("/not-json"), server_->url("/good")},
       "error: error decoding response body for url (" + server_->url("/not-json") + ")",
       {"/not-json"}},
      {"bad manifest then good",
       {server_->url("/no-version"), server_->url("/good")},
       good,
       {"/no-version", "/good"}},
      {"bad manifest then 404 keeps the manifest error",
       {server_->url("/no-version"), server_->url("/missing")},
       "error: missing field `version`",
       {"/no-version", "/missing"}},
      {"bad manifest then unreachable",
       {server_->url("/no-version"), dead},
       "error: error sending request for url (" + dead + ")",
       {"/no-version"}},
      {"unreachable then bad manifest",
       {dead, server_->url("/no-version")},
       "error: missing field `version`",
       {"/no-version"}},
      {"unreachable, 404, 204, not JSON: 204 decides",
       {dead, server_->url("/missing"), server_->url("/no-content"), server_->url("/not-json")},
       "no update",
       {"/missing", "/no-content"}},
      {"unreachable, 404, bad manifest, good",
       {dead, server_->url("/missing"), server_->url("/no-version"), server_->url("/good"),
        server_->url("/not-json")},
       good,
       {"/missing", "/no-version", "/good"}},
      {"older version", {server_->url("/older")}, "no update", {"/older"}},
      {"dynamic form",
       {server_->url("/dynamic")},
       "offer 2.0.0 from https://dl.example/dyn.tar.gz",
       {"/dynamic"}},
  };
  for (const Case& c : cases) {
    // The check has to run first: requested_paths() reads the requests it made and clears them for
    // the next case.
    EXPECT_EQ(describe(check_for_update(options_for(c.endpoints))), c.outcome) << c.name;
    EXPECT_EQ(requested_paths(), c.asked) << c.name;
  }
}

TEST_F(UpdateCheck, HeadersOfTheRequest) {
  UpdaterOptions options = options_for({server_->url("/good")});
  options.headers.set("X-Shop", "12");
  auto outcome = check_for_update(options);
  ASSERT_TRUE(outcome && *outcome) << describe(outcome);
  auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  std::map<std::string, std::string> sent;
  for (const auto& header : requests[0]["headers"]) {
    std::string name = header[0];
    // Header names do not depend on case, so they are lowered for the lookup. The cast matters
    // because tolower() is undefined for negative values other than EOF.
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    sent[name] = header[1];
  }
  EXPECT_EQ(sent["accept"], "application/json");
  EXPECT_EQ(sent["user-agent"], "host-updater/2.10.1");
  EXPECT_EQ(sent["x-shop"], "12");
  EXPECT_EQ(sent["host"], server_->url("").substr(8));
  // The offer keeps the caller's headers only.
  EXPECT_EQ((*outcome)->headers.size(), 1u);
  EXPECT_FALSE((*outcome)->headers.contains("Accept"));

  // The caller's own Accept and User-Agent replace the defaults.
  options.headers.set("accept", "application/vnd.release+json");
  // The lower-case `accept` set above must still be found by the check's contains("Accept"), or
  // the default would be sent beside it.
  options.headers.set("User-Agent", "shop-terminal");
  ASSERT_TRUE(check_for_update(options));
  requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 1u);
  sent.clear();
  for (const auto& header : requests[0]["headers"]) {
    std::string name = header[0];
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // The map would hide a repeated header by overwriting it, so each name is looked up before it
    // is stored.
    EXPECT_EQ(sent.count(name), 0u) << name << " sent twice";
    sent[name] = header[1];
  }
  EXPECT_EQ(sent["accept"], "application/vnd.release+json");
  EXPECT_EQ(sent["user-agent"], "shop-terminal");
}

TEST_F(UpdateCheck, TemplatedEndpoints) {
  // Variables stand in both the path and the query because the parsed URL holds their braces
  // differently: as %7B in the path, plain in the query. This one endpoint therefore needs both
  // replacement passes of expand_endpoint().
  UpdaterOptions options = options_for(
      {server_->url("/echo-version/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}"
                    "&b={{bundle_type}}&t={{target}}")});
  server_->set_routes(
      {{"/echo-version/linux/x86_64/1.0.0", {{"status", 200}, {"body", kGoodManifest}}},
       {"/echo-version/universal/x86_64/1.0.0%2B7", {{"status", 200}, {"body", kGoodManifest}}}});
  ASSERT_TRUE(check_for_update(options));
  EXPECT_EQ(requested_paths(),
            std::vector<std::string>{"/echo-version/linux/x86_64/1.0.0?v=1.0.0&b=app&t=linux"});

  options.current_version = *parse_semver("1.0.0+7");
  // The target also selects the platform entry, and the manifest has none for this one. The check
  // therefore ends in an error, but only after the request whose URL is examined here.
  options.target = "universal";
  auto outcome = check_for_update(options);
  EXPECT_EQ(describe(outcome),
            "error: the platform `universal` was not found in the response `platforms` object");
  EXPECT_EQ(requested_paths(),
            std::vector<std::string>{
                "/echo-version/universal/x86_64/1.0.0%2B7?v=1.0.0%2B7&b=app&t=universal"});
  server_->set_routes(default_routes());
}

TEST_F(UpdateCheck, EndpointThatNoLongerParsesEndsTheCheck) {
  // "{{target}}" is a valid part of a host name until it is replaced.
  UpdaterOptions options =
      options_for({"https://{{target}}.example/latest.json", server_->url("/good")});
  // The space makes the host invalid once it is put in, so the second parse, inside the check, is
  // the one that fails.
  options.target = "shop till";
  auto expected = url::parse("https://shop till.example/latest.json");
  ASSERT_FALSE(expected);
  EXPECT_EQ(describe(check_for_update(options)), "error: " + expected.error().message);
  EXPECT_TRUE(requested_paths().empty());
}

TEST_F(UpdateCheck, ProxyOfTheOptions) {
  // An unusable proxy ends the check before anything is sent.
  UpdaterOptions options = options_for({server_->url("/good"), server_->url("/older")});
  // The client is built inside the endpoint loop and its failure returns at once, so the second
  // endpoint does not get a turn either.
  options.proxy = *url::parse("ftp://proxy.example/");
  EXPECT_EQ(describe(check_for_update(options)), "error: builder error");
  EXPECT_TRUE(requested_paths().empty());

  // A usable one carries the request, through a CONNECT tunnel.
  auto proxy = ht::Tinyproxy::start(dir_->path());
  ASSERT_TRUE(proxy) << proxy.error().message;
  options.proxy = *url::parse(proxy->url());
  auto outcome = check_for_update(options);
  EXPECT_EQ(describe(outcome), "offer 1.2.0 from https://dl.example/app.tar.gz");
  EXPECT_EQ((*outcome)->proxy->href(), proxy->url() + "/");
  EXPECT_EQ(requested_paths(), std::vector<std::string>{"/good"});
  // The outcome would be the same without a proxy; only the proxy's own log proves that the
  // request went through it.
  EXPECT_NE(proxy->log().find("CONNECT localhost:" + std::to_string(server_->port())),
            std::string::npos)
      << proxy->log();
}

TEST_F(UpdateCheck, RunsOnTheRuntime) {
  TaskRuntime runtime(2);
  auto first = check_for_update_async(runtime, options_for({server_->url("/good")}));
  auto second = check_for_update_async(runtime, options_for({server_->url("/older")}));
  EXPECT_EQ(describe(first.wait()), "offer 1.2.0 from https://dl.example/app.tar.gz");
  EXPECT_EQ(describe(second.wait()), "no update");
}

TEST_F(UpdateCheck, AStalledCheckEndsWhenTheRuntimeShutsDown) {
  server_->set_routes({{"/stalled", {{"body", kGoodManifest}, {"stall_after", 10}}}});
  TaskRuntime runtime(2);
  // The loop below waits for the request to reach the server; a shutdown before that could end the
  // check without testing a stall.
  auto check = check_for_update_async(runtime, options_for({server_->url("/stalled")}));
  while (requested_paths().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto started = std::chrono::steady_clock::now();
  // Shutdown comes before wait(), which would otherwise block on an answer that has stalled.
  runtime.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Stopped while waiting for the head or while reading the body.
  const std::string outcome = describe(check.wait());
  EXPECT_TRUE(outcome == "error: error sending request for url (" + server_->url("/stalled") +
                             "): stopped because the program is ending" ||
              outcome == "error: error decoding response body for url (" +
                             server_->url("/stalled") + "): stopped because the program is ending")
      << outcome;
  server_->set_routes(default_routes());
}

TEST_F(UpdateCheck, AManifestOverFourMiBIsRefused) {
  // The good manifest padded with spaces to the limit, and one byte past it.
  auto padded = [](std::size_t size) {
    // JSON allows white space after the value, so the padding changes the length and not the
    // meaning. `size` must not be below the manifest's own length, as resize() would cut it.
    std::string body = kGoodManifest;
    body.resize(size, ' ');
    return body;
  };
  const std::string at_limit = padded(4 * 1024 * 1024);
  const std::string over_limit = padded(4 * 1024 * 1024 + 1);
  // The chunked variants carry no Content-Length, so read_manifest_body() has to count the bytes
  // as they come; the others are judged by the header first.
  server_->set_routes({
      {"/at-limit", {{"body", at_limit}}},
      {"/at-limit-chunked", {{"body", at_limit}, {"chunked", true}}},
      {"/over", {{"body", over_limit}}},
      {"/over-chunked", {{"body", over_limit}, {"chunked", true}}},
      {"/good", {{"body", kGoodManifest}}},
  });
  // Exactly 4194304 bytes are accepted, because both checks refuse only what is greater than the
  // limit.
  for (const std::string path : {"/at-limit", "/at-limit-chunked"}) {
    EXPECT_EQ(describe(check_for_update(options_for({server_->url(path)}))),
              "offer 1.2.0 from https://dl.example/app.tar.gz")
        << path;
  }
  // Refused by its Content-Length or, without one, once the bytes pass the limit; the check
  // ends there, as for any body that cannot be decoded.
  for (const std::string path : {"/over", "/over-chunked"}) {
    // `/good` follows as a witness: had the check moved on, the outcome would be an offer.
    EXPECT_EQ(describe(check_for_update(options_for({server_->url(path), server_->url("/good")}))),
              "error: error decoding response body for url (" + server_->url(path) +
                  "): the update manifest is larger than 4 MiB")
        << path;
  }
  server_->set_routes(default_routes());
}

TEST_F(UpdateCheck, OfferHoldsTheRawManifestInKeyOrder) {
  auto outcome = check_for_update(options_for({server_->url("/good")}));
  ASSERT_TRUE(outcome && *outcome);
  const std::string raw = json::write_compact((*outcome)->raw_manifest);
  // The 30 characters end just after `"notes"`. In the source `z` precedes `a` and `version` comes
  // first, so this start shows both the sorting and that the `extra` key is kept.
  EXPECT_EQ(raw.substr(0, 30), R"({"extra":{"a":2,"z":1},"notes")");
  EXPECT_NE(raw.find(R"("darwin-x86_64")"), std::string::npos);
  EXPECT_NE(raw.find(R"("version":"v1.2.0")"), std::string::npos);
  EXPECT_EQ((*outcome)->notes, "Faster tables");
  EXPECT_EQ((*outcome)->current_version, "1.0.0");
}

TEST(ExpandEndpoint, PathAndPlainForms) {
  UpdaterOptions options;
  options.current_version = *parse_semver("1.0.0+7");
  struct Case {
    const char* endpoint = nullptr;
    std::optional<std::string> target;
    const char* expanded = nullptr;
  };
  // Unknown names and single braces are left alone, and in a path they come back percent-encoded
  // because the text is taken from the parsed URL. The host and the fragment keep plain braces,
  // which the second pass replaces.
  const Case cases[] = {
      {"https://r.example/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}",
       {},
       "https://r.example/linux/x86_64/1.0.0%2B7/app"},
      {"https://r.example/latest.json?v={{current_version}}&t={{target}}&t2={{target}}",
       "darwin-universal",
       "https://r.example/latest.json?v=1.0.0%2B7&t=darwin-universal&t2=darwin-universal"},
      {"https://r.example/latest.json", {}, "https://r.example/latest.json"},
      {"https://r.example/{{unknown}}/{target}",
       {},
       "https://r.example/%7B%7Bunknown%7D%7D/%7Btarget%7D"},
      {"https://{{arch}}.r.example/#{{arch}}", {}, "https://x86_64.r.example/#x86_64"},
  };
  for (const Case& c : cases) {
    // Set in each round, so an empty target also clears the one before.
    options.target = c.target;
    EXPECT_EQ(expand_endpoint(*url::parse(c.endpoint), options), c.expanded) << c.endpoint;
  }
  options.current_version = *parse_semver("1.0.0");
  EXPECT_EQ(expand_endpoint(*url::parse("https://r.example/{{current_version}}"), options),
            "https://r.example/1.0.0");
}

}  // namespace
}  // namespace morvella::update
