/*
 * Checks the reading of the updater's settings entry from JSON text to typed values or an exact
 * error text. The failure table runs each document through read_outcome, which parses it and calls
 * read_updater_settings. The other tests look at the values themselves, once for an entry mixing
 * both member spellings and once for the entry the program ships with.
 */
#include "update/updater_settings.hpp"

#include <gtest/gtest.h>

#include "settings/app_context.hpp"

namespace morvella::update {
namespace {

// Each expected failure starts with this text, as component_settings_failure puts it before the
// reader's own message.
const std::string kPrefix =
    "Error deserializing 'plugins.updater' within your Host configuration: ";

// Broken JSON in a case gets its own prefix, so a typing mistake in the table cannot pass for a
// settings failure.
std::string read_outcome(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return "bad test JSON: " + value.error().message;
  auto settings = read_updater_settings(*value);
  return settings ? "ok" : settings.error().message;
}

TEST(UpdaterSettings, Failures) {
  struct Case {
    const char* json;
    std::string outcome;
  };
  // A missing "endpoints" and unknown members are accepted, but "pubkey" is required. One bad
  // endpoint fails the whole list even after a good one. Two spellings of a member count as a
  // duplicate even with equal values, and the message uses the camel case name whichever spelling
  // came first.
  const Case cases[] = {
      {R"({"endpoints": ["https://releases.example/latest.json"], "pubkey": "k"})", "ok"},
      {R"({"pubkey": "k"})", "ok"},
      {R"({"pubkey": "k", "unknown": [1, {}], "active": true})", "ok"},
      {R"({"endpoints": ["HTTPS://Releases.Example/x"], "pubkey": "k"})", "ok"},
      {R"({"endpoints": []})", kPrefix + "missing field `pubkey`"},
      {R"({})", kPrefix + "missing field `pubkey`"},
      {R"(null)", kPrefix + "invalid type: null, expected struct Config"},
      {R"({"endpoints": ["http://releases.example/latest.json"], "pubkey": "k"})",
       kPrefix + "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"endpoints": ["https://ok.example/", "ftp://releases.example/"], "pubkey": "k"})",
       kPrefix + "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"endpoints": ["latest.json"], "pubkey": "k"})", kPrefix + "relative URL without a base"},
      {R"({"endpoints": ["https://exa mple/"], "pubkey": "k"})",
       kPrefix + "invalid domain character"},
      {R"({"endpoints": [5], "pubkey": "k"})",
       kPrefix + "invalid type: integer `5`, expected a string"},
      {R"({"endpoints": "https://a/", "pubkey": "k"})",
       kPrefix + "invalid type: string \"https://a/\", expected a sequence"},
      {R"({"pubkey": 1})", kPrefix + "invalid type: integer `1`, expected a string"},
      {R"({"pubkey": "k", "pubkey": "k"})", kPrefix + "duplicate field `pubkey`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidCerts": true,
           "dangerous-accept-invalid-certs": true})",
       kPrefix + "duplicate field `dangerousAcceptInvalidCerts`"},
      {R"({"pubkey": "k", "dangerous-insecure-transport-protocol": false,
           "dangerousInsecureTransportProtocol": false})",
       kPrefix + "duplicate field `dangerousInsecureTransportProtocol`"},
      {R"({"pubkey": "k", "dangerousAcceptInvalidHostnames": "yes"})",
       kPrefix + "invalid type: string \"yes\", expected a boolean"},
      // Transport flags do not lift the https rule.
      {R"({"endpoints": ["http://a/"], "pubkey": "k", "dangerousInsecureTransportProtocol": true})",
       kPrefix + "The configured updater endpoint must use a secure protocol like `https`."},
      {R"({"pubkey": "k", "windows": {"installMode": "quiet", "installer-args": ["/S"]}})", "ok"},
      {R"({"pubkey": "k", "windows": {"install-mode": "loud"}})",
       kPrefix + "unknown variant `loud`, expected one of `basicUi`, `quiet`, `passive`"},
      {R"({"pubkey": "k", "windows": {"installerArgs": [], "installer-args": []}})",
       kPrefix + "duplicate field `installerArgs`"},
      {R"({"pubkey": "k", "windows": []})",
       kPrefix + "invalid type: sequence, expected struct WindowsConfig"},
  };
  // The document is printed on a mismatch, since the loop would not otherwise tell which case
  // failed.
  for (const Case& c : cases) EXPECT_EQ(read_outcome(c.json), c.outcome) << c.json;
}

TEST(UpdaterSettings, BothSpellingsAreRead) {
  // Spellings are mixed on purpose within one object, at the top level and inside "windows",
  // because each member is matched on its own.
  auto value = json::parse(R"({
    "endpoints": ["https://a.example/1", "https://b.example/{{target}}/{{current_version}}"],
    "pubkey": "key",
    "dangerous-insecure-transport-protocol": true,
    "dangerousAcceptInvalidCerts": true,
    "dangerous-accept-invalid-hostnames": true,
    "windows": {"installerArgs": ["/S", "/D"], "install-mode": "basicUi"}
  })");
  ASSERT_TRUE(value);
  auto settings = read_updater_settings(*value);
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_EQ(settings->endpoints.size(), 2u);
  // The parser percent-encodes the braces in the path, so "{{target}}" reads "%7B%7Btarget%7D%7D"
  // from here on; code looking for placeholders in href() has to expect that form.
  EXPECT_EQ(settings->endpoints[1].href(),
            "https://b.example/%7B%7Btarget%7D%7D/%7B%7Bcurrent_version%7D%7D");
  EXPECT_EQ(settings->pubkey, "key");
  // The values are kept as given, although the endpoints above were still held to https.
  EXPECT_TRUE(settings->dangerous_insecure_transport_protocol);
  EXPECT_TRUE(settings->dangerous_accept_invalid_certs);
  EXPECT_TRUE(settings->dangerous_accept_invalid_hostnames);
  ASSERT_TRUE(settings->windows);
  EXPECT_EQ(settings->windows->installer_args, (std::vector<std::string>{"/S", "/D"}));
  EXPECT_EQ(settings->windows->install_mode, WindowsInstallMode::basic_ui);
}

TEST(UpdaterSettings, ShippedEntryReads) {
  // Goes through the real application context, so this fails when the shipped settings no longer
  // satisfy the reader.
  auto context = settings::make_app_context(settings::shipped_choices());
  ASSERT_TRUE(context) << context.error().message;
  auto settings = read_updater_settings(context->settings.component_entry("updater"));
  ASSERT_TRUE(settings) << settings.error().message;
  ASSERT_EQ(settings->endpoints.size(), 1u);
  EXPECT_EQ(settings->endpoints[0].scheme, "https");
  // Only the length is compared, which ties the test to the shipped key: a key of another length
  // needs a new number here, and a wrong key of equal length would go unnoticed.
  EXPECT_EQ(settings->pubkey.size(), 152u);
  EXPECT_FALSE(settings->windows);
}

}  // namespace
}  // namespace morvella::update
