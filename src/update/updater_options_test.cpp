/*
 * Checks how the options of an update check are built, together with the install location and
 * bundle kind they draw on. Tables of cases feed the path and marker functions, and a scratch
 * directory with real links exercises the executable check. The last two tests drive
 * build_updater_options itself, handing it a chosen path wherever the outcome depends on one, so
 * the place of the test binary does not matter to them.
 */
#include "update/updater_options.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "update/install_location.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::update {
namespace {

namespace fs = std::filesystem;

// The least that gets past the endpoint test; "key" will do as the key because the builder copies
// it without decoding it.
UpdaterSettings settings_with_endpoint() {
  UpdaterSettings settings;
  settings.endpoints.push_back(*url::parse("https://releases.example/latest.json"));
  settings.pubkey = "key";
  return settings;
}

// Folds a path or its error into one string so that a table can hold both outcomes; the "error: "
// prefix keeps them apart.
std::string outcome(const Result<fs::path>& path) {
  return path ? path->string() : "error: " + path.error().message;
}

TEST(InstallLocation, FromTheExecutablePath) {
  struct Case {
    const char* executable;
    std::string location;
  };
  // A directory containing "Contents/MacOS" gives the directory two levels above it, any other
  // gives itself. So "/x/Contents/MacOS/inner" goes up to "/x/Contents", and "/Contents/MacOSX"
  // also matches and goes up to "/", while "/opt/morvella/bin" stays as it is.
  const Case cases[] = {
      {"/Applications/Morvella.app/Contents/MacOS/Morvella", "/Applications/Morvella.app"},
      {"/Users/a/Applications/Morvella.app/Contents/MacOS/morvella",
       "/Users/a/Applications/Morvella.app"},
      // The rule looks at the directory's whole text, wherever "Contents/MacOS" sits in it.
      {"/x/Contents/MacOS/inner/morvella", "/x/Contents"},
      {"/Contents/MacOS/morvella", "/"},
      {"/opt/morvella/bin/morvella", "/opt/morvella/bin"},
      {"/morvella", "/"},
      {"/Contents/MacOSX/morvella", "/"},
      {"/", "error: Failed to determine updater package extract path."},
      {"", "error: Failed to determine updater package extract path."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(install_location_for(c.executable)), c.location) << c.executable;
  }
}

TEST(InstallLocation, SymbolicLinksAreRefused) {
  testing::ScratchDir dir;
  // Resolved first because the scratch directory may itself be reached through a link, and then
  // even the plain path in the first expectation would be refused.
  const fs::path root = fs::canonical(dir.path());
  fs::create_directories(root / "real/Morvella.app/Contents/MacOS");
  const fs::path executable = root / "real/Morvella.app/Contents/MacOS/Morvella";
  // The file has to exist, since a missing one ends in the operating system's error, as the last
  // expectation shows.
  std::ofstream(executable) << "binary";
  fs::create_directory_symlink(root / "real", root / "linked-dir");
  fs::create_symlink(executable, root / "linked-exe");

  EXPECT_EQ(outcome(checked_executable_path(executable)), executable.string());
  const std::string prefix =
      "error: The path of the starting executable contains a symbolic link, which this platform "
      "does not allow: ";
  EXPECT_EQ(outcome(checked_executable_path(root / "linked-exe")),
            prefix + (root / "linked-exe").string());
  // The first link from the executable upward is named.
  EXPECT_EQ(
      outcome(checked_executable_path(root / "linked-dir/Morvella.app/Contents/MacOS/Morvella")),
      prefix + (root / "linked-dir").string());
  EXPECT_EQ(outcome(checked_executable_path(root / "missing")),
            "error: No such file or directory (os error 2)");
}

TEST(InstallLocation, CurrentExecutableIsResolved) {
  auto path = current_executable_path();
  ASSERT_TRUE(path) << path.error().message;
  EXPECT_EQ(path->filename(), "update_updater_options_test");
  // Resolving a canonical path again changes nothing, so equality shows that no link was left in
  // it.
  EXPECT_EQ(*path, fs::canonical(*path));
}

TEST(BundleKind, Marker) {
  struct Case {
    std::string marker;
    const char* kind;
  };
  // The prefix must match exactly and the three letters after it are case-sensitive; whatever is
  // not recognised falls back to "app". Note that the "APP" marker means "appimage", not "app".
  const Case cases[] = {
      {"__MORVELLA_BUNDLE_KIND__UNK", "app"},
      {"__MORVELLA_BUNDLE_KIND__DEB", "deb"},
      {"__MORVELLA_BUNDLE_KIND__RPM", "rpm"},
      {"__MORVELLA_BUNDLE_KIND__APP", "appimage"},
      {"__MORVELLA_BUNDLE_KIND__MSI", "msi"},
      {"__MORVELLA_BUNDLE_KIND__NSS", "nsis"},
      {"__MORVELLA_BUNDLE_KIND__deb", "app"},
      {"__MORVELLA_BUNDLE_KIND___DEB", "app"},
      {"__MORVELLA_BUNDLE_KIND_DEB", "app"},
      {"XXMORVELLA_BUNDLE_KIND__DEB", "app"},
      {"", "app"},
  };
  for (const Case& c : cases) EXPECT_EQ(bundle_kind_from_marker(c.marker), c.kind) << c.marker;
  // The test binary's own marker must therefore be one that maps to "app".
  EXPECT_EQ(current_bundle_kind(), "app");
}

TEST(UpdaterOptions, FailuresInOrder) {
  const SemVer version{1, 0, 0, "", ""};
  // Stands for a failed lookup; its text must come out of the builder unchanged.
  const Result<fs::path> no_path = fail("No such file or directory (os error 2)");
  const Result<fs::path> root = fs::path("/");
  const Result<fs::path> bundled = fs::path("/Applications/Morvella.app/Contents/MacOS/Morvella");

  UpdaterSettings empty = settings_with_endpoint();
  empty.endpoints.clear();
  auto message = [](const Result<UpdaterOptions>& options) {
    return options ? std::string("ok") : options.error().message;
  };
  // Both inputs are bad here, which pins the order: endpoints are tested before the path.
  EXPECT_EQ(message(build_updater_options(empty, version, {}, no_path)),
            "Updater does not have any endpoints set.");
  // The overload without a path has to give the same text.
  EXPECT_EQ(message(build_updater_options(empty, version, {})),
            "Updater does not have any endpoints set.");
  EXPECT_EQ(message(build_updater_options(settings_with_endpoint(), version, {}, no_path)),
            "No such file or directory (os error 2)");
  // The lookup succeeded, but "/" yields no install location, so the third possible failure shows.
  EXPECT_EQ(message(build_updater_options(settings_with_endpoint(), version, {}, root)),
            "Failed to determine updater package extract path.");
  EXPECT_EQ(message(build_updater_options(settings_with_endpoint(), version, {}, bundled)), "ok");
}

TEST(UpdaterOptions, CarryTheArguments) {
  CheckArguments arguments;
  arguments.headers.set("X-Token", "1");
  arguments.headers.set("x-token", "2");  // a later value replaces an earlier one
  arguments.timeout = std::chrono::milliseconds(1500);
  arguments.proxy = *url::parse("http://proxy.example:3128");
  arguments.target = "darwin-universal";
  arguments.allow_downgrades = true;
  // The plain path converts to a successful Result, which selects the overload that takes one.
  auto options =
      build_updater_options(settings_with_endpoint(), SemVer{1, 0, 0, "", ""}, std::move(arguments),
                            fs::path("/Applications/M.app/Contents/MacOS/M"));
  ASSERT_TRUE(options) << options.error().message;
  EXPECT_EQ(options->endpoints.size(), 1u);
  EXPECT_EQ(to_string(options->current_version), "1.0.0");
  // The builder does not set these two fields; they keep their member initialisers, so the
  // expectations hold only in a build whose constants name this platform.
  EXPECT_EQ(options->operating_system, "linux");
  EXPECT_EQ(options->architecture, "x86_64");
  EXPECT_EQ(options->bundle_kind, "app");
  EXPECT_EQ(options->target, "darwin-universal");
  // The two names differ only in case and count as one header, so a single entry with the later
  // value remains.
  ASSERT_EQ(options->headers.size(), 1u);
  EXPECT_EQ(options->headers.get("X-TOKEN"), "2");
  EXPECT_EQ(options->timeout, std::chrono::milliseconds(1500));
  // Parsing gives the URL the root path, hence the slash that the input lacked.
  EXPECT_EQ(options->proxy->href(), "http://proxy.example:3128/");
  EXPECT_EQ(options->rule, ComparisonRule::different);
  EXPECT_EQ(options->public_key, "key");
  EXPECT_EQ(options->install_location, "/Applications/M.app");

  // Empty arguments must leave downgrades off and send neither a target nor headers.
  auto defaults =
      build_updater_options(settings_with_endpoint(), SemVer{}, {}, fs::path("/opt/m/m"));
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->rule, ComparisonRule::newer);
  EXPECT_FALSE(defaults->target);
  EXPECT_TRUE(defaults->headers.empty());
}

}  // namespace
}  // namespace morvella::update
