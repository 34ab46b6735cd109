// The failure page's data: the host the sentence names, the kinds, and text from the failure
// that can never end the script element it travels in.
#include "window/load_failure_page.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace morvella::window {
namespace {

using std::chrono::milliseconds;

// The kind and the certificate problems keep their defaults, so a test that needs them sets them
// on the returned value.
native::LoadFailure failure_at(std::string url, std::string message = "") {
  native::LoadFailure failure;
  failure.url = std::move(url);
  failure.message = std::move(message);
  return failure;
}

// Each test that reads the data through here also checks that the serialized text holds no raw
// markup character. The pause is fixed at 4000 ms, which is the number the retryInMs expectation
// relies on.
nlohmann::json data_of(const native::LoadFailure& failure,
                       const native::RgbaImage* icon = nullptr) {
  std::string text = load_failure_page_data(failure, milliseconds(4000), icon);
  // Without a raw "<" neither a closing script tag nor a comment opener can form. The check looks
  // at the serialized text, because parsing turns the escapes back into the characters.
  EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
  return nlohmann::json::parse(text);
}

TEST(LoadFailurePage, NamesTheHostOfTheFailedUrl) {
  struct Case {
    const char* url;
    const char* host;
  } cases[] = {
      {"https://app.morvella.com/orders?day=1#x", "app.morvella.com"},
      {"http://127.0.0.1:47811/", "127.0.0.1:47811"},
      {"https://[::1]:8443/a", "[::1]:8443"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(data_of(failure_at(c.url))["host"], c.host) << c.url;
  }
}

TEST(LoadFailurePage, CarriesTheKindTheCertificateProblemsAndThePause) {
  native::LoadFailure tls = failure_at("https://app.morvella.com/", "Unacceptable TLS certificate");
  tls.kind = native::LoadErrorKind::Tls;
  tls.certificate_problems = {native::CertificateProblem::UnknownIssuer,
                              native::CertificateProblem::WrongHost};
  auto data = data_of(tls);
  EXPECT_EQ(data["product"], "Morvella");
  EXPECT_EQ(data["kind"], "tls");
  // Two plain strings in braces make a JSON array, so this compares the order of the problems as
  // well as their names.
  EXPECT_EQ(data["certificate"], nlohmann::json({"unknown-issuer", "wrong-host"}));
  EXPECT_EQ(data["message"], "Unacceptable TLS certificate");
  EXPECT_EQ(data["retryInMs"], 4000);
  EXPECT_FALSE(data.contains("icon"));
}

TEST(LoadFailurePage, TextOfTheFailureStaysInertData) {
  const std::string hostile =
      "</script><script>window.pwned=1</script><!-- <img src=x onerror=alert(1)> & \xff";
  native::LoadFailure failure = failure_at("https://evil.example/</script>", hostile);
  auto data = data_of(failure);
  // The escaping is undone by parsing, so the message arrives unchanged except for the byte 0xFF,
  // which is not valid UTF-8 and becomes U+FFFD (EF BF BD).
  EXPECT_EQ(
      data["message"],
      "</script><script>window.pwned=1</script><!-- <img src=x onerror=alert(1)> & \xEF\xBF\xBD");

  std::string page = render_load_failure_page(failure, milliseconds(2000), nullptr);
  // Equal first and last positions mean the text occurs at most once.
  EXPECT_EQ(page.find("window.pwned"), page.rfind("window.pwned"));  // only inside the data
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_EQ(page.find("{{data}}"), std::string::npos);
  EXPECT_EQ(page.find("{{script}}"), std::string::npos);
  EXPECT_NE(page.find("JSON.parse"), std::string::npos);  // the page's script is in place
  // Two script elements close: the data's and the page script's.
  size_t closes = 0;
  for (size_t at = page.find("</script>"); at != std::string::npos;
       at = page.find("</script>", at + 1)) {
    ++closes;
  }
  // The message alone carries two closing tags, so a single one left unescaped would push the
  // count past 2.
  EXPECT_EQ(closes, 2u);
}

TEST(LoadFailurePage, CarriesAnIconOnlyWhenItsPixelsMatchItsSize) {
  // Two by one pixels at four bytes each need exactly 8 bytes.
  native::RgbaImage icon{.width = 2, .height = 1, .pixels = {1, 2, 3, 4, 5, 6, 7, 8}};
  auto data = data_of(failure_at("https://a.example/"), &icon);
  EXPECT_EQ(data["icon"]["width"], 2);
  EXPECT_EQ(data["icon"]["height"], 1);
  // Base64 turns the 8 bytes into 12 characters, the last being one "=" of padding.
  EXPECT_EQ(data["icon"]["rgba"], "AQIDBAUGBwg=");

  // Seven bytes no longer fit 2 x 1 x 4, and the key is then left out altogether.
  icon.pixels.pop_back();
  EXPECT_FALSE(data_of(failure_at("https://a.example/"), &icon).contains("icon"));
}

}  // namespace
}  // namespace morvella::window

namespace morvella::window {
namespace {

// The data inside a rendered page, between its script element's tags.
nlohmann::json data_in_page(const std::string& page) {
  const std::string open = "<script type=\"application/json\" id=\"failure\">";
  auto start = page.find(open);
  EXPECT_NE(start, std::string::npos);
  start += open.size();
  // Cutting at the next closing tag works only because the data never contains a raw one.
  return nlohmann::json::parse(page.substr(start, page.find("</script>", start) - start));
}

TEST(ContentCrashPage, NamesTheCauseAndRetriesOnlyOnRequest) {
  struct Case {
    native::ContentProcessEnd reason;
    const char* kind;
  } cases[] = {
      {native::ContentProcessEnd::Crashed, "content-crashed"},
      {native::ContentProcessEnd::OutOfMemory, "content-out-of-memory"},
      {native::ContentProcessEnd::Other, "content-ended"},
  };
  for (const auto& c : cases) {
    // The 2300 ms are rounded up to the "3 s" of the message; the reason changes the kind but not
    // that sentence.
    auto data = data_in_page(render_content_crash_page("https://app.morvella.com/orders", c.reason,
                                                       4, milliseconds(2300), nullptr));
    EXPECT_EQ(data["kind"], c.kind);
    EXPECT_EQ(data["host"], "app.morvella.com");
    EXPECT_EQ(data["retryInMs"], -1);  // no countdown: only Retry loads the page again
    EXPECT_EQ(data["message"], "The web content process ended 4 times in 3 s.");
  }
}

}  // namespace
}  // namespace morvella::window
