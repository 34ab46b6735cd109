// The manifest is a file format: updaters already in the field and release servers read it, so
// its bytes stay fixed (member order, two-space indentation, escapes, final line break).

#include "release/release_manifest.hpp"

#include <gtest/gtest.h>

#include "update/updater_options.hpp"

namespace morvella::release {
namespace {

std::string entry(const std::string& key, const std::string& url, bool last) {
  return "    \"" + key + "\": {\n      \"signature\": \"c2ln\",\n      \"url\": \"" + url +
         "\"\n    }" + (last ? "\n" : ",\n");
}

TEST(ReleaseManifest, KeepsItsBytes) {
  const std::string platform =
      std::string(update::kOperatingSystem) + "-" + std::string(update::kArchitecture);
  const std::string url = "https://releases.example/Morvella_2.0.1.tar.gz?a=1&b=<2>";
  ReleaseInfo info{"2.0.1",
                   "Kitchen \"rush\" mode\n\tmenu \xC3\xA9 \xE2\x80\xA8 \\ \x01",
                   "2026-01-02T03:04:05Z",
                   url,
                   "c2ln",
                   "cHVi",
                   platform,
                   std::nullopt};
  const std::string platforms = "  \"platforms\": {\n" + entry(platform, url, true) + "  }\n}\n";
  EXPECT_EQ(release_manifest(info),
            "{\n  \"version\": \"2.0.1\",\n"
            "  \"notes\": \"Kitchen \\\"rush\\\" mode\\n\\tmenu \xC3\xA9 \xE2\x80\xA8 \\\\ "
            "\\u0001\",\n"
            "  \"pub_date\": \"2026-01-02T03:04:05Z\",\n" +
                platforms);
  info.notes.reset();
  EXPECT_EQ(release_manifest(info),
            "{\n  \"version\": \"2.0.1\",\n  \"notes\": null,\n"
            "  \"pub_date\": \"2026-01-02T03:04:05Z\",\n" +
                platforms);
}

// The Debian package goes under the key of a program installed from it, and only there.
TEST(ReleaseManifest, PutsThePackageUnderTheDebKey) {
  const std::string platform =
      std::string(update::kOperatingSystem) + "-" + std::string(update::kArchitecture);
  const std::string url = "https://releases.example/Morvella.tar.gz";
  const std::string deb = "https://releases.example/morvella_2.0.1_amd64.deb";
  const std::string date = "2026-01-02T03:04:05Z";
  const ReleaseDownload package{deb, "c2ln"};
  const ReleaseInfo info{"2.0.1", std::nullopt, date, url, "c2ln", "cHVi", platform, package};
  EXPECT_EQ(release_manifest(info),
            "{\n  \"version\": \"2.0.1\",\n  \"notes\": null,\n"
            "  \"pub_date\": \"2026-01-02T03:04:05Z\",\n  \"platforms\": {\n" +
                entry(platform, url, false) + entry(platform + "-deb", deb, true) + "  }\n}\n");
}

}  // namespace
}  // namespace morvella::release
