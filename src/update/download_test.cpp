// The download with progress against a loopback HTTPS release server: the request it sends, the
// progress messages it reports and what it answers when the server, the network or the
// signature lets it down.

#include "update/download.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "update/signature.hpp"
#include "update/testing/release_server.hpp"
#include "update/testing/test_signer.hpp"
#include "update/update_error.hpp"

namespace morvella::update {
namespace {

namespace ht = http::testing;
using testing::ReleaseServer;
using testing::TestSigner;
using testing::trust_test_certificates;

// The two spellings "X-Token" and "x-token" count as one name. download_headers appends, so "a"
// and "b" both survive in list order. check_headers sets, so "b" takes the place of "a".
TEST(DownloadHeaders, PairsAreCheckedAndKeptOrReplaced) {
  const HeaderPairs pairs{{"X-Token", "a"}, {"Accept", "*/*"}, {"x-token", "b"}};
  auto sent = download_headers(pairs);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->get_all("X-Token"), (std::vector<std::string_view>{"a", "b"}));
  auto checked = check_headers(pairs);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->get_all("X-Token"), (std::vector<std::string_view>{"b"}));

  struct Case {
    HeaderPairs pairs;
    std::string error;
  };
  // One bad pair spoils the whole list: in the third row "X-Ok" passes check_pair, then the
  // newline in "X-Line" makes the function return the error instead of the headers gathered so
  // far.
  for (const Case& c : std::vector<Case>{
           {{{"Bad Name", "v"}}, "invalid HTTP header name"},
           {{{"", "v"}}, "invalid HTTP header name"},
           {{{"X-Ok", "v"}, {"X-Line", "a\nb"}}, "failed to parse header value"},
           {{{"X-Del", std::string("a\x7f")}}, "failed to parse header value"},
       }) {
    // Both functions run check_pair on each pair before storing it, so a row needs only one
    // expected message.
    for (const auto& read : {download_headers(c.pairs), check_headers(c.pairs)}) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, c.error);
    }
  }
  // A tab is a control character too, but unlike the newline and 0x7f above it is accepted inside
  // a value.
  EXPECT_TRUE(download_headers({{"X-Tab", "a\tb"}}));
}

TEST(DownloadTexts, ContentLengthEventsAndStatus) {
  struct Length {
    std::string value;
    std::optional<std::uint64_t> read;
  };
  // The number must fill the whole text. "+42" loses its plus and reads as 42, while "+" alone
  // leaves nothing. 18446744073709551615 is the largest 64-bit value and one more overflows
  // from_chars. "-1" fails because an unsigned from_chars takes no minus, "4 2" because a space
  // lies below 0x21, and "0x10" because parsing stops at the "x" after reading 0.
  for (const Length& c : std::vector<Length>{{"42", 42},
                                             {"+42", 42},
                                             {"18446744073709551615", UINT64_MAX},
                                             {"18446744073709551616", std::nullopt},
                                             {"-1", std::nullopt},
                                             {"+", std::nullopt},
                                             {"4 2", std::nullopt},
                                             {"", std::nullopt},
                                             {"0x10", std::nullopt}}) {
    // The second header is a decoy: no row expects 7, so a malformed first value must give
    // "unknown" and not fall through to the next one.
    http::HttpHeaders headers{{"Content-Length", c.value}, {"Content-Length", "7"}};
    EXPECT_EQ(read_content_length(headers), c.read) << c.value;
  }
  EXPECT_EQ(read_content_length({}), std::nullopt);

  // Compared as text, not as parsed JSON, so the key order and the absence of spaces are pinned as
  // well.
  EXPECT_EQ(started_event(123), R"({"event":"Started","data":{"contentLength":123}})");
  EXPECT_EQ(started_event(std::nullopt), R"({"event":"Started","data":{"contentLength":null}})");
  EXPECT_EQ(progress_event(16384), R"({"event":"Progress","data":{"chunkLength":16384}})");
  EXPECT_EQ(kFinishedEvent, R"({"event":"Finished"})");

  EXPECT_EQ(failed_status_text(404), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(failed_status_text(503),
            "`Download request failed with status: 503 Service Unavailable`");
  // 599 is missing from the phrase table, so reason_phrase answers empty and the placeholder takes
  // its place.
  EXPECT_EQ(failed_status_text(599),
            "`Download request failed with status: 599 <unknown status code>`");
}

// What the page would have received.
struct Events {
  std::vector<nlohmann::json> messages;
  // Pass an Events through std::ref: ProgressSink is a std::function, which would otherwise fill a
  // copy and leave the test's own object empty. A message that isn't valid JSON makes parse throw,
  // which fails the test.
  void operator()(std::string_view text) { messages.push_back(nlohmann::json::parse(text)); }

  std::uint64_t chunk_total() const {
    std::uint64_t total = 0;
    for (const auto& m : messages) {
      if (m["event"] == "Progress") total += m["data"]["chunkLength"].get<std::uint64_t>();
    }
    return total;
  }
  // Started first, Progress after, Finished last (when `finished`), nothing else.
  void expect_order(bool finished) const {
    // A failed ASSERT leaves only this function, and the calling test goes on. It has to come
    // before front(), which must not be called on an empty vector.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front()["event"], "Started");
    // Index one past the last Progress message. With Started, Progress, Finished the size is 3 and
    // progress_end is 2, so the loop looks at index 1 alone. Requiring at least 2 means that one
    // Progress must exist, so this check doesn't suit an empty body.
    const std::size_t progress_end = finished ? messages.size() - 1 : messages.size();
    ASSERT_GE(progress_end, 2u);
    for (std::size_t i = 1; i < progress_end; ++i) EXPECT_EQ(messages[i]["event"], "Progress");
    if (finished) {
      EXPECT_EQ(messages.back(), nlohmann::json::parse(kFinishedEvent));
    }
  }
};

// The server, the keys and the archive are made once and shared by the tests of this fixture,
// which therefore must not change them. Each test builds its own offer and its own Events.
class Download : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first because the certificates, the server and the served files all
    // depend on it. If an ASSERT here fails, the later pointers stay null, and deleting null does
    // nothing.
    dir_ = new ht::TempDir();
    ASSERT_TRUE(trust_test_certificates(*dir_));
    server_ = new ReleaseServer(*dir_);
    ASSERT_TRUE(server_->running());
    signer_ = new TestSigner(TestSigner::generate());
    // An archive of a few MiB with bytes that are not all alike.
    archive_ = new std::string();
    // The product wraps at 32 bits and adds up to ten digits a turn, so the size can end a few
    // bytes past 3 MiB + 17. Tests must compare with archive_->size(), not with that constant. At
    // about 3 MiB the archive also can't fit in one read of at most 1 MiB.
    for (std::uint32_t i = 0; archive_->size() < 3 * 1024 * 1024 + 17; ++i) {
      archive_->append(std::to_string(i * 2654435761u));
    }
    testing::write_file(dir_->file("app.tar.gz"), *archive_);
    testing::write_file(dir_->file("empty.tar.gz"), "");
    const std::string archive = dir_->file("app.tar.gz");
    // "/moved" leads to the plain archive, "/chunked.tar.gz" sends it without a Content-Length,
    // and "/stall.tar.gz" falls silent after 200000 bytes. "/gone.tar.gz" must stay out of this
    // table, since a later test relies on its 404.
    server_->set_routes({
        {"/app.tar.gz", {{"file", archive}, {"type", "application/gzip"}}},
        {"/chunked.tar.gz", {{"file", archive}, {"chunked", true}}},
        {"/moved", {{"status", 302}, {"headers", {{"Location", "/app.tar.gz"}}}}},
        {"/stall.tar.gz", {{"file", archive}, {"stall_after", 200000}}},
        {"/empty.tar.gz", {{"file", dir_->file("empty.tar.gz")}}},
    });
  }
  static void TearDownTestSuite() {
    // The server goes before the directory whose files it serves, the reverse of the order in
    // which they were made.
    delete server_;
    delete signer_;
    delete archive_;
    delete dir_;
  }
  // Drops the requests left over from earlier tests, so that a test counting them sees its own
  // only.
  void SetUp() override { server_->take_requests(); }

  // The signed data is separate from the path so that a test can ask for a signature that doesn't
  // match what the server sends. The time-out and the proxy are left as UpdateOffer has them.
  static UpdateOffer offer_for(const std::string& path, std::string_view signed_data) {
    UpdateOffer offer;
    offer.current_version = "1.0.0";
    offer.version = "1.2.0";
    offer.download_url = *url::parse(server_->url(path));
    offer.signature = signer_->signature_text(signed_data);
    offer.public_key = signer_->public_key_text();
    offer.install_location = "/Applications/Morvella.app";
    return offer;
  }
  static std::string as_text(const ArchiveBytes& bytes) { return std::string(bytes.view()); }

  static ht::TempDir* dir_;
  static ReleaseServer* server_;
  static TestSigner* signer_;
  static std::string* archive_;
};
// Static data members that aren't inline need a definition outside the class, or the test won't
// link.
ht::TempDir* Download::dir_ = nullptr;
ReleaseServer* Download::server_ = nullptr;
TestSigner* Download::signer_ = nullptr;
std::string* Download::archive_ = nullptr;

TEST_F(Download, ReportsEveryChunkAndAnswersTheVerifiedBytes) {
  // Covers a body with a length, one without, and one behind a redirect. For "/moved" the length
  // reported has to be that of the final response, not of the 302.
  for (const std::string path : {"/app.tar.gz", "/chunked.tar.gz", "/moved"}) {
    SCOPED_TRACE(path);
    Events events;
    auto bytes = download_update(offer_for(path, *archive_), std::ref(events));
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(as_text(*bytes), *archive_);
    events.expect_order(true);
    // The sink hears of a chunk just before it is appended, so the sum matches the archive only if
    // each chunk is reported exactly once.
    EXPECT_EQ(events.chunk_total(), archive_->size());
    const nlohmann::json length = events.messages.front()["data"]["contentLength"];
    if (path == "/chunked.tar.gz") {
      EXPECT_TRUE(length.is_null());
    } else {
      EXPECT_EQ(length, archive_->size());
    }
  }
}

TEST_F(Download, SendsTheOffersHeadersOrTheCommandsListWithAnAccept) {
  UpdateOffer offer = offer_for("/app.tar.gz", *archive_);
  offer.headers.append("Authorization", "Bearer check");
  Events ignored;
  ASSERT_TRUE(download_update(offer, std::ref(ignored)));
  // A list given to the download replaces the check's headers; a repeated name goes twice.
  offer.headers = *download_headers({{"X-Token", "1"}, {"X-Token", "2"}, {"Accept", "*/*"}});
  ASSERT_TRUE(download_update(offer, std::ref(ignored)));

  auto requests = server_->take_requests();
  ASSERT_EQ(requests.size(), 2u);
  // Collects every value of a name, ignoring case and keeping the order sent, so that a header
  // sent twice shows up as two entries.
  auto values = [](const nlohmann::json& request, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& header : request["headers"]) {
      if (equals_ignoring_case(header[0].get<std::string>(), name)) out.push_back(header[1]);
    }
    return out;
  };
  EXPECT_EQ(values(requests[0], "Authorization"), std::vector<std::string>{"Bearer check"});
  EXPECT_EQ(values(requests[0], "Accept"), std::vector<std::string>{"application/octet-stream"});
  EXPECT_EQ(values(requests[0], "User-Agent"), std::vector<std::string>{"host-updater/2.10.1"});
  EXPECT_TRUE(values(requests[1], "Authorization").empty());
  EXPECT_EQ(values(requests[1], "X-Token"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(values(requests[1], "Accept"), std::vector<std::string>{"*/*"});
}

TEST_F(Download, FailuresKeepNothingAndSayWhy) {
  {  // A bad signature: the whole progress first, then the failure.
    Events events;
    // The bytes arrive intact but the signature covers "other data". Finished goes out before the
    // verdict is asked for, so the page sees a complete download and then the failure.
    auto bytes = download_update(offer_for("/app.tar.gz", "other data"), std::ref(events));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, texts::kVerificationFailed);
    events.expect_order(true);
    EXPECT_EQ(events.chunk_total(), archive_->size());
  }
  {  // A missing file: the status text, no progress at all.
    Events events;
    auto bytes = download_update(offer_for("/gone.tar.gz", *archive_), std::ref(events));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, "`Download request failed with status: 404 Not Found`");
    // The status is judged before the body is streamed, and Started waits for the first chunk, so
    // an error page never shows as progress.
    EXPECT_TRUE(events.messages.empty());
  }
  {  // A stall in the middle of the body with a time-out: a body error, no Finished.
    Events events;
    UpdateOffer offer = offer_for("/stall.tar.gz", *archive_);
    // With a time-out in the offer the error ends at the URL. The stall limit used in the next
    // test adds its reason after it.
    offer.timeout = std::chrono::milliseconds(1500);
    auto bytes = download_update(offer, std::ref(events));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message,
              "request or response body error for url (" + server_->url("/stall.tar.gz") + ")");
    events.expect_order(false);
    // All 200000 bytes were reported although they don't fill the 1 MiB receive buffer: a read
    // hands on what has arrived instead of waiting for more.
    EXPECT_EQ(events.chunk_total(), 200000u);
  }
  {  // Nothing listens: the transport's text with the URL.
    Events events;
    UpdateOffer offer = offer_for("/app.tar.gz", *archive_);
    // A port without a listener makes send itself fail, so there is no response, no status and no
    // body to report.
    offer.download_url =
        *url::parse("https://localhost:" + std::to_string(ht::unused_port()) + "/app.tar.gz");
    auto bytes = download_update(offer, std::ref(events));
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message,
              "error sending request for url (" + offer.download_url.href() + ")");
    EXPECT_TRUE(events.messages.empty());
  }
}

TEST_F(Download, WithoutATimeOutAStalledServerEndsTheDownload) {
  Events events;
  DownloadLimits limits;
  // Applies because offer_for sets no time-out. It is short to keep the test quick, and 700
  // reappears in the expected message.
  limits.stall_limit = std::chrono::milliseconds(700);
  const auto started = std::chrono::steady_clock::now();
  auto bytes = download_update(offer_for("/stall.tar.gz", *archive_), std::ref(events), limits);
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "request or response body error for url (" +
                                       server_->url("/stall.tar.gz") +
                                       "): no data received for 700 ms");
  // Well before the server gives up (60 s) and without waiting out the default limit (30 s).
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  events.expect_order(false);
  EXPECT_EQ(events.chunk_total(), 200000u);
}

TEST_F(Download, AnArchiveOverTheSizeLimitIsRefused) {
  const std::string too_large = "): the update archive is larger than 1 MiB";
  DownloadLimits limits;
  // 1048576 bytes, about a third of the archive. Being a whole unit, it is printed by size_text as
  // "1 MiB" and not as a byte count.
  limits.max_bytes = 1024 * 1024;
  {  // Announced by Content-Length: refused before any chunk is taken.
    Events events;
    auto bytes = download_update(offer_for("/app.tar.gz", *archive_), std::ref(events), limits);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message,
              "request or response body error for url (" + server_->url("/app.tar.gz") + too_large);
    EXPECT_TRUE(events.messages.empty());
  }
  {  // Without one: refused when the bytes pass the limit, which the page never sees passed.
    Events events;
    auto bytes = download_update(offer_for("/chunked.tar.gz", *archive_), std::ref(events), limits);
    ASSERT_FALSE(bytes);
    EXPECT_EQ(bytes.error().message, "request or response body error for url (" +
                                         server_->url("/chunked.tar.gz") + too_large);
    // At least one Progress is certain here: a read takes at most 1 MiB, which equals the limit,
    // so the first chunk always fits. A later chunk is refused when it exceeds what is left: with
    // 1000000 bytes held, 48576 remain, and a chunk of 50000 ends the download unreported.
    events.expect_order(false);
    EXPECT_LE(events.chunk_total(), limits.max_bytes);
  }
  // An archive of exactly the limit is taken, with a length or without.
  limits.max_bytes = archive_->size();
  // Both limit checks use "greater than", so a length equal to the limit passes, and so does a
  // last chunk that fills the remaining room exactly.
  for (const std::string path : {"/app.tar.gz", "/chunked.tar.gz"}) {
    Events events;
    auto bytes = download_update(offer_for(path, *archive_), std::ref(events), limits);
    ASSERT_TRUE(bytes) << path << ": " << bytes.error().message;
    EXPECT_EQ(bytes->size(), archive_->size());
  }
}

TEST_F(Download, TheCompiledInLimitRefusesAHugeLengthWithoutTakingTheBody) {
  // A server that announces 2 GiB and sends for as long as the client takes it.
  auto server = ht::TestServer::start(dir_->file("localhost.pem"), dir_->file("localhost.key"));
  ASSERT_TRUE(server) << server.error().message;
  // The path tells the server which length to announce: twice the default limit, which this test
  // leaves in place by passing no DownloadLimits.
  const std::string path = "/claimed/" + std::to_string(2 * kMaxArchiveBytes);
  UpdateOffer offer = offer_for("/", *archive_);
  offer.download_url = *url::parse(server->url(path));
  Events events;
  auto bytes = download_update(offer, std::ref(events));
  ASSERT_FALSE(bytes);
  EXPECT_EQ(bytes.error().message, "request or response body error for url (" + server->url(path) +
                                       "): the update archive is larger than 1 GiB");
  EXPECT_TRUE(events.messages.empty());
  // The server saw the connection go with most of the body unsent.
  auto report = server->next_report(20000);
  ASSERT_TRUE(report) << report.error().message;
  const std::string sent_prefix = "SENT " + path + " ";
  // rfind with position 0 matches only at the start, so this is a prefix test. It must hold before
  // the rest of the report is read as a number.
  ASSERT_EQ(report->rfind(sent_prefix, 0), 0u) << *report;
  // The count isn't expected to be zero, because the server can write into socket buffers before
  // it notices that the connection has gone. 64 MiB leaves ample room for that and is still far
  // below 2 GiB.
  EXPECT_LT(std::stoull(report->substr(sent_prefix.size())), 64u * 1024 * 1024) << *report;
}

TEST_F(Download, EverySignatureFormIsJudgedAfterTheWholeProgress) {
  UpdateOffer legacy = offer_for("/app.tar.gz", *archive_);
  // A legacy signature isn't pre-hashed, so no running check is started and the whole buffer is
  // verified after Finished.
  legacy.signature = signer_->signature_text(*archive_, testing::SignMode::legacy);
  Events events;
  auto bytes = download_update(legacy, std::ref(events));
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_EQ(as_text(*bytes), *archive_);

  UpdateOffer other_key = offer_for("/app.tar.gz", *archive_);
  other_key.public_key = TestSigner::generate().public_key_text();
  UpdateOffer bad_key = offer_for("/app.tar.gz", *archive_);
  // This text can't be decoded as a key, while other_key is well formed but belongs to another
  // signer. Neither may cut the progress short.
  bad_key.public_key = "not base64!";
  for (const UpdateOffer& offer : {other_key, bad_key}) {
    Events seen;
    auto failed = download_update(offer, std::ref(seen));
    ASSERT_FALSE(failed);
    // The expected text comes from checking the same data directly, so a download must fail with
    // the same words whether its signature was checked along the way or at the end.
    EXPECT_EQ(
        failed.error().message,
        verify_update_signature(*archive_, offer.signature, offer.public_key).error().message);
    seen.expect_order(true);
  }
}

TEST_F(Download, AnEmptyBodyOnlyFinishesAndIsVerified) {
  Events events;
  auto bytes = download_update(offer_for("/empty.tar.gz", ""), std::ref(events));
  ASSERT_TRUE(bytes) << bytes.error().message;
  EXPECT_TRUE(bytes->empty());
  // Started is sent with the first chunk that has bytes, and here there is none, so Finished
  // stands alone.
  ASSERT_EQ(events.messages.size(), 1u);
  EXPECT_EQ(events.messages[0]["event"], "Finished");
  // An empty archive still has to match its signature: one made over "x" is refused.
  EXPECT_FALSE(download_update(offer_for("/empty.tar.gz", "x"), std::ref(events)));
}

}  // namespace
}  // namespace morvella::update
