// The application marker is a file format that releases carry and installed helpers read: what
// one release writes, every helper reads back; what is not exactly that is refused, except the
// markers of releases made before markers named the release.

#include "update/install/app_marker.hpp"

#include <gtest/gtest.h>

#include "update/platform_key.hpp"

namespace morvella::update::install {
namespace {

// Flattens the three outcomes (error, no identity, identity) into one string, so a table row can
// state any of them. Error messages come through word for word, which makes their wording part of
// what is tested.
std::string read_back(std::string_view text) {
  auto read = read_app_marker(text);
  if (!read) return read.error().message;
  if (!*read) return "no identity";
  return (*read)->product + " " + to_string((*read)->version) + " " + (*read)->platform;
}

TEST(AppMarker, WritesThreeLinesAndReadsThemBack) {
  // A pre-release and a build part, so the text comparison below shows that both survive
  // parse_semver and to_string.
  const ReleaseIdentity identity{"morvella", *parse_semver("1.2.0-rc.1+7"), "linux-x86_64"};
  const std::string text = write_app_marker(identity);
  EXPECT_EQ(text, "product=morvella\nversion=1.2.0-rc.1+7\nplatform=linux-x86_64\n");
  auto read = read_app_marker(text);
  // Both levels are checked before the double dereference: the read succeeded, and it gave an
  // identity.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, identity);
}

// The order of read_app_marker's checks decides which message a row expects. "Product=morvella"
// fails on its line before missing names are considered, and "\r" stays in the value, so the
// product check reports it. The last row is well formed apart from its length: 53 bytes of good
// text plus 4102 for the note make 4155, over the limit of 4096. The "v1.2.0" row also pins
// parse_semver's own message.
TEST(AppMarker, ReadsStrictly) {
  const std::string good = "product=morvella\nversion=1.2.0\nplatform=linux-x86_64\n";
  const struct {
    std::string text;
    std::string read;
  } cases[] = {
      {good, "morvella 1.2.0 linux-x86_64"},
      {"platform=linux-x86_64-deb\nproduct=morvella\nversion=2.0.0\n",
       "morvella 2.0.0 linux-x86_64-deb"},
      // A later release may add lines; they are skipped.
      {good + "channel=beta\n", "morvella 1.2.0 linux-x86_64"},
      // Earlier releases' markers name nothing.
      {"", "no identity"},
      {std::string(kEarlierMarkerText), "no identity"},
      {"\n", "the application marker has a line that is not name=value: \"\""},
      {good.substr(0, good.size() - 1), "the application marker does not end with a line break"},
      {"product=morvella\r\nversion=1.2.0\nplatform=linux-x86_64\n",
       "the application marker has a bad product: \"morvella\r\""},
      {"product=morvella\nversion=1.2.0\n", "the application marker names no platform"},
      {"version=1.2.0\nplatform=linux-x86_64\n", "the application marker names no product"},
      {"product=morvella\nplatform=linux-x86_64\n", "the application marker names no version"},
      {good + "version=9.0.0\n", "the application marker names version twice"},
      {"product = morvella\n",
       "the application marker has a line that is not name=value: "
       "\"product = morvella\""},
      {"Product=morvella\n",
       "the application marker has a line that is not name=value: "
       "\"Product=morvella\""},
      {"product=Morvella\nversion=1.2.0\nplatform=linux-x86_64\n",
       "the application marker has a bad product: \"Morvella\""},
      {"product=morvella\nversion=v1.2.0\nplatform=linux-x86_64\n",
       "the application marker has a bad version \"v1.2.0\": unexpected character 'v' while "
       "parsing major version number"},
      {"product=morvella\nversion=1.2.0\nplatform=linux\n",
       "the application marker has a bad platform: \"linux\""},
      {"product=morvella\nversion=1.2.0\nplatform=linux--x86_64\n",
       "the application marker has a bad platform: \"linux--x86_64\""},
      {"product=morvella\nversion=1.2.0\nplatform=linux-x86_64-deb-x\n",
       "the application marker has a bad platform: \"linux-x86_64-deb-x\""},
      {good + "note=" + std::string(kMaxAppMarkerBytes, 'x') + "\n",
       "the application marker is longer than 4096 bytes"},
  };
  // The rows have no names, so a failure prints the marker text to identify its row; the remaining
  // rows still run.
  for (const auto& c : cases) EXPECT_EQ(read_back(c.text), c.read) << c.text;
}

// The architecture is taken from kArchitecture, so the test holds on each one, while the operating
// system must be "linux".
TEST(PlatformKey, IsTheBuildsOwn) {
  EXPECT_EQ(kOperatingSystem, "linux");
  EXPECT_EQ(build_platform_key(), "linux-" + std::string(kArchitecture));
  EXPECT_EQ(build_platform_key("deb"), "linux-" + std::string(kArchitecture) + "-deb");
  // Only the form is judged: a darwin key is accepted in a linux build. read_app_marker therefore
  // also accepts markers for other platforms, and whoever needs a match must compare the key.
  for (const char* key : {"linux-x86_64", "darwin-aarch64-app", "linux-x86_64-deb"}) {
    EXPECT_TRUE(is_platform_key(key)) << key;
  }
  // Refused are a missing or empty part, an upper-case letter, a space, a slash and a fourth part
  // after the package suffix.
  for (const char* key : {"", "linux", "-x86_64", "linux-", "Linux-x86_64", "linux-x86 64",
                          "linux-x86_64-deb-1", "linux/x86_64"}) {
    EXPECT_FALSE(is_platform_key(key)) << key;
  }
}

}  // namespace
}  // namespace morvella::update::install
