// The release tool's pieces: key files that minisign and the updater accept both ways, an
// archive with one top-level folder that `tar` reads back with modes and links, and a manifest
// that the updater's reader takes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "release/app_archive.hpp"
#include "release/minisign_key.hpp"
#include "release/release_manifest.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"
#include "update/install/app_marker.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/testing/install_fixtures.hpp"
#include "update/testing/test_signer.hpp"
#include "update/updater_options.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;
using update::testing::read_file;
using update::testing::run_command;
using update::testing::ScratchDir;
using update::testing::write_file;

std::string public_text(const SecretKey& key) { return base64_encode(key.public_key_file()); }

std::string tool() {
  const char* build = std::getenv("MORVELLA_BUILD_DIR");
  return std::string(build != nullptr ? build : "MORVELLA_BUILD_DIR-unset") +
         "/src/release/morvella_release";
}

// Runs the release tool with `arguments`, after `shell_setup`: its standard error, then
// "exit" and its status.
std::string tool_output(const std::string& arguments, const std::string& shell_setup = "") {
  const std::string command = "sh -c '" + shell_setup + tool() + arguments + " 2>&1 >/dev/null'";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "cannot run " + command;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  return output + "exit " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
}

mode_t mode_of(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// The platform this build's updater asks for.
std::string build_platform() { return update::build_platform_key(); }

update::install::ReleaseIdentity identity(const std::string& version,
                                          const std::string& platform = build_platform()) {
  return {"morvella", *parse_semver(version), platform};
}

TEST(MinisignKey, EncryptedKeyFileRoundTripsAndRefusesAWrongPassword) {
  SecretKey key = SecretKey::generate();
  EXPECT_FALSE(key.secret_key_file(""));  // never stored in the clear
  auto file = key.secret_key_file("grill station 4", KdfCost::interactive());
  ASSERT_TRUE(file) << file.error().message;
  EXPECT_EQ(file->find("grill"), std::string::npos);

  auto wrong = read_secret_key_file(*file, "grill station 5");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().message, "Wrong password for that key");

  auto again = read_secret_key_file(*file, "grill station 4");
  ASSERT_TRUE(again) << again.error().message;
  const std::string data = "the archive's bytes";
  const std::string signature = base64_encode(again->signature_file(data, "timestamp:1\tfile:a"));
  EXPECT_TRUE(update::verify_update_signature(data, signature, public_text(key)));
  EXPECT_FALSE(update::verify_update_signature("other bytes", signature, public_text(key)));
}

TEST(MinisignKey, WorksWithTheMinisignToolBothWays) {
  ScratchDir dir;
  write_file(dir.file("archive"), "release archive bytes");

  // Our key and signature, checked by minisign.
  SecretKey ours = SecretKey::generate();
  write_file(dir.file("ours.pub"), ours.public_key_file());
  write_file(dir.file("archive.minisig"),
             ours.signature_file("release archive bytes", "timestamp:1\tfile:archive\thashed"));
  ASSERT_TRUE(
      run_command("minisign -V -q -p " + dir.file("ours.pub") + " -m " + dir.file("archive")));

  // Our encrypted secret key file, used by minisign (password on its standard input).
  write_file(dir.file("ours.key"), *ours.secret_key_file("pw", KdfCost::interactive()));
  ASSERT_TRUE(run_command("echo pw | minisign -S -s " + dir.file("ours.key") + " -m " +
                          dir.file("archive") + " -x " + dir.file("by-tool.minisig")));
  EXPECT_TRUE(update::verify_update_signature("release archive bytes",
                                              base64_encode(read_file(dir.file("by-tool.minisig"))),
                                              public_text(ours)));

  // minisign's own unencrypted key, read and used here.
  ASSERT_TRUE(update::testing::minisign_generate(dir.path()));
  auto theirs = read_secret_key_file(read_file(dir.file("minisign.key")), "");
  ASSERT_TRUE(theirs) << theirs.error().message;
  EXPECT_TRUE(update::verify_update_signature(
      "release archive bytes",
      base64_encode(theirs->signature_file("release archive bytes", "timestamp:1")),
      base64_encode(read_file(dir.file("minisign.pub")))));
}

TEST(AppArchive, OneTopLevelFolderWithModesAndLinks) {
  ScratchDir dir;
  const fs::path app = fs::path(dir.path()) / "build" / "Morvella";
  fs::create_directories(app / "lib");
  write_file((app / "morvella").string(), "#!/bin/sh\n");
  ::chmod((app / "morvella").c_str(), 0755);
  write_file((app / "lib" / "data.txt").string(), "menu");
  ::chmod((app / "lib" / "data.txt").c_str(), 0640);
  fs::create_symlink("lib/data.txt", app / "data");

  // A marker copied with the folder from an installation names that release, not this one.
  write_file((app / std::string(update::install::kAppMarkerName)).string(),
             update::install::write_app_marker(identity("1.0.0")));
  const fs::path archive = fs::path(dir.path()) / "Morvella.tar.gz";
  ASSERT_TRUE(write_app_archive(app, "Morvella", archive, identity("1.1.0")));
  const fs::path out = fs::path(dir.path()) / "out";
  fs::create_directories(out);
  ASSERT_TRUE(run_command("tar -xzf " + archive.string() + " -C " + out.string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  // The archive's marker names the release made.
  EXPECT_EQ(read_file((out / "Morvella" / ".morvella-application").string()),
            "product=morvella\nversion=1.1.0\nplatform=" + build_platform() + "\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "Morvella" / "morvella-install-older-helper")))
      << "no helper, no name for older releases";
  EXPECT_EQ(read_file((out / "Morvella" / "lib" / "data.txt").string()), "menu");
  EXPECT_EQ(fs::read_symlink(out / "Morvella" / "data"), "lib/data.txt");
  struct stat info {};
  ASSERT_EQ(::stat((out / "Morvella" / "morvella").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((out / "Morvella" / "lib" / "data.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  EXPECT_FALSE(
      write_app_archive(fs::path(dir.path()) / "missing", "x", archive, identity("1.1.0")));

  // The updater installs it over an older application: the folder arrives byte for byte.
  struct Refusing : native::PrivilegedRunner {
    Status run(const std::vector<std::string>&,
               const std::vector<std::span<const std::uint8_t>>&) override {
      return fail("not asked");
    }
  } runner;
  const fs::path installed = fs::path(dir.path()) / "installed" / "Morvella";
  fs::create_directories(installed);
  write_file((installed / "old").string(), "previous");
  write_file((installed / std::string(update::install::kAppMarkerName)).string(), "");
  const std::string bytes = read_file(archive.string());
  ASSERT_TRUE(update::install_archive(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), installed,
      runner));
  EXPECT_TRUE(run_command("diff -r --exclude=.morvella-application " + app.string() + " " +
                          installed.string()));
  EXPECT_EQ(fs::read_symlink(installed / "data"), "lib/data.txt");
  // The installed folder is still an application folder: the next update may replace it.
  EXPECT_TRUE(update::install::carries_app_marker(installed));

  // A folder holding the install helper gets its name for older releases as a link beside it;
  // a marker that is a link is never packed, the release's own takes its place.
  write_file((app / "morvella-install-helper").string(), "helper");
  fs::remove(app / std::string(update::install::kAppMarkerName));
  fs::create_symlink("lib/data.txt", app / std::string(update::install::kAppMarkerName));
  ASSERT_TRUE(write_app_archive(app, "Morvella", archive, identity("1.2.0")));
  fs::remove_all(out);
  fs::create_directories(out);
  ASSERT_TRUE(run_command("tar -xzf " + archive.string() + " -C " + out.string()));
  EXPECT_EQ(fs::read_symlink(out / "Morvella" / "morvella-install-older-helper"),
            "morvella-install-helper");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / "Morvella" / ".morvella-application")));
}

// The tool itself: an archive signed by minisign is published with that signature, and a
// signature of another key is refused before anything is written.
TEST(ReleaseTool, PublishesAnArchiveSignedByMinisign) {
  const char* build = std::getenv("MORVELLA_BUILD_DIR");
  ASSERT_NE(build, nullptr);
  const std::string tool = std::string(build) + "/src/release/morvella_release";
  ScratchDir dir;
  fs::create_directories(fs::path(dir.path()) / "Morvella");
  write_file(dir.file("Morvella/morvella"), "program");
  ASSERT_TRUE(update::testing::minisign_generate(dir.path()));
  ASSERT_TRUE(run_command(tool + " archive --app " + dir.file("Morvella") +
                          " --version 1.1.0 --out " + dir.file("a.tar.gz")));
  ASSERT_TRUE(update::testing::minisign_sign(dir.path(), dir.file("a.tar.gz"), false));
  const std::string publish = tool + " publish --archive " + dir.file("a.tar.gz") +
                              " --signature " + dir.file("a.tar.gz.minisig") +
                              " --version 1.1.0 --url https://releases.example/a.tar.gz --out ";
  ASSERT_TRUE(run_command(publish + dir.file("out") + " --public-key " + dir.file("minisign.pub")));
  EXPECT_EQ(read_file(dir.file("out/a.tar.gz.sig")), read_file(dir.file("a.tar.gz.minisig")));
  // Without a package, nothing is offered under the key of a program installed from one.
  EXPECT_NE(read_file(dir.file("out/latest.json")).find("\"" + build_platform() + "\""),
            std::string::npos);
  EXPECT_EQ(read_file(dir.file("out/latest.json")).find(build_platform() + "-deb"),
            std::string::npos);

  // The archive names 1.1.0 for this platform: published as anything else, it is refused.
  const std::string elsewhere = " --public-key " + dir.file("minisign.pub");
  for (const std::string& other : {std::string(" --version 1.0.0"),
                                   " --version 1.1.0 --platform " + build_platform() + "-deb"}) {
    std::string command = publish;
    command.replace(command.find(" --version 1.1.0"), 16, other);
    EXPECT_FALSE(run_command(command + dir.file("mismatch") + elsewhere)) << other;
  }
  EXPECT_FALSE(fs::exists(dir.file("mismatch/latest.json")));

  write_file(dir.file("other.pub"), SecretKey::generate().public_key_file());
  EXPECT_FALSE(
      run_command(publish + dir.file("refused") + " --public-key " + dir.file("other.pub")));
  EXPECT_FALSE(fs::exists(dir.file("refused/latest.json")));
}

// An archive made elsewhere without the application marker would install a folder that no later
// update may replace: it is not published.
TEST(ReleaseTool, RefusesAnArchiveWithoutTheApplicationMarker) {
  ScratchDir dir;
  const std::vector<std::uint8_t> bytes =
      update::testing::tar_gz({update::testing::file_entry("Morvella/morvella", "program")});
  write_file(dir.file("bare.tar.gz"), std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(update::testing::minisign_generate(dir.path()));
  ASSERT_TRUE(update::testing::minisign_sign(dir.path(), dir.file("bare.tar.gz"), false));
  const std::string output = tool_output(
      " publish --archive " + dir.file("bare.tar.gz") + " --signature " +
      dir.file("bare.tar.gz.minisig") + " --public-key " + dir.file("minisign.pub") +
      " --version 1.1.0 --url https://releases.example/a.tar.gz --out " + dir.file("out"));
  EXPECT_EQ(output, "morvella_release: " + dir.file("bare.tar.gz") +
                        " has no .morvella-application file in its top folder: the updater would "
                        "install it, and then refuse every later update of the application "
                        "folder it made\nexit 1");
  EXPECT_FALSE(fs::exists(dir.file("out/latest.json")));
}

// The secret key file is made for its owner alone from the first byte, whatever the umask, and
// never written through a link or over an existing file.
TEST(ReleaseTool, KeygenWritesTheSecretKeyForItsOwnerOnly) {
  ScratchDir dir;
  write_file(dir.file("password"), "walk-in fridge\n");
  const auto keygen = [&](const std::string& secret_key) {
    return tool_output(" keygen --password-file " + dir.file("password") + " --public-key " +
                           dir.file("k.pub") + " --secret-key " + secret_key,
                       "umask 0; ");
  };
  ASSERT_EQ(keygen(dir.file("k.key")), "exit 0");
  EXPECT_EQ(mode_of(dir.file("k.key")), 0600u);
  EXPECT_EQ(mode_of(dir.file("k.pub")), 0644u);
  auto key = read_secret_key_file(read_file(dir.file("k.key")), "walk-in fridge");
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ(key->public_key_file(), read_file(dir.file("k.pub")));

  write_file(dir.file("someone's"), "untouched");
  fs::create_symlink(dir.file("someone's"), dir.file("link.key"));
  fs::create_symlink(dir.file("nowhere"), dir.file("dangling.key"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"link.key", " is a symbolic link; not followed"},
      {"dangling.key", " is a symbolic link; not followed"},
      {"k.key", " exists; not overwritten"},
  };
  const std::string first_key = read_file(dir.file("k.key"));
  for (const auto& [name, text] : refused) {
    EXPECT_EQ(keygen(dir.file(name)), "morvella_release: " + dir.file(name) + text + "\nexit 1");
  }
  EXPECT_FALSE(fs::exists(dir.file("nowhere")));
  EXPECT_EQ(read_file(dir.file("someone's")), "untouched");
  EXPECT_EQ(read_file(dir.file("k.key")), first_key);
}

// The updater downloads over https only; a release pointing elsewhere is never written.
TEST(ReleaseTool, RefusesADownloadAddressThatIsNotHttps) {
  ScratchDir dir;
  fs::create_directories(fs::path(dir.path()) / "Morvella");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://releases.example/a.tar.gz",
       "--url must be an https address, the updater downloads over https only: "
       "http://releases.example/a.tar.gz"},
      {"releases.example/a.tar.gz",
       "--url is not a URL (relative URL without a base): releases.example/a.tar.gz"},
  };
  for (const auto& [url, text] : cases) {
    EXPECT_EQ(
        tool_output(" publish --app " + dir.file("Morvella") + " --version 1.1.0 --url " + url +
                    " --secret-key " + dir.file("none.key") + " --out " + dir.file("out")),
        "morvella_release: " + text + "\nexit 1");
  }
  EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(ReleaseManifest, TheUpdaterReadsItAndFindsItsPlatform) {
  ReleaseInfo info{"1.2.0",
                   "Faster order screen",
                   "2026-12-16T09:00:00+05:30",
                   "https://releases.example/Morvella.tar.gz",
                   "c2ln",
                   "cHVi",
                   build_platform(),
                   ReleaseDownload{"https://releases.example/morvella.deb", "ZGVi"}};
  auto parsed = json::parse(release_manifest(info));
  ASSERT_TRUE(parsed) << parsed.error().message;
  auto manifest = update::read_update_manifest(*parsed);
  ASSERT_TRUE(manifest) << manifest.error().message;
  ASSERT_TRUE(manifest->platforms);
  std::vector<std::string> keys;
  for (const auto& [key, entry] : *manifest->platforms) keys.push_back(key);
  const std::string platform = build_platform();
  EXPECT_THAT(keys, ::testing::ElementsAre(platform, platform + "-deb"));
  // This build's updater finds its entry: the package when it was installed from the package,
  // the archive otherwise.
  update::UpdaterOptions updater;
  for (const char* kind : {"app", "deb", "rpm"}) {
    updater.bundle_kind = kind;
    auto chosen = update::choose_download(*manifest, updater);
    ASSERT_TRUE(chosen) << chosen.error().message;
    EXPECT_EQ(chosen->signature, kind == std::string("deb") ? "ZGVi" : "c2ln") << kind;
  }
  EXPECT_EQ(release_manifest(info).find("cHVi"), std::string::npos);  // the key is not published
}

// The release names this build's platform unless told another: in the manifest (ReleaseInfo) and
// in the archive's marker; the package takes its marker from the tool too.
TEST(ReleaseTool, NamesThePlatformOfItsBuildOrTheOneGiven) {
  ScratchDir dir;
  ASSERT_TRUE(run_command(tool() + " platform > " + dir.file("platform")));
  EXPECT_EQ(read_file(dir.file("platform")), build_platform() + "\n");
  EXPECT_EQ(ReleaseInfo{}.platform, build_platform());

  fs::create_directories(fs::path(dir.path()) / "Morvella");
  write_file(dir.file("Morvella/morvella"), "program");
  ASSERT_EQ(tool_output(" archive --app " + dir.file("Morvella") +
                        " --version 2.0.0 --platform darwin-x86_64 --out " + dir.file("a.tar.gz")),
            "exit 0");
  ASSERT_TRUE(run_command("tar -xzOf " + dir.file("a.tar.gz") +
                          " Morvella/.morvella-application > " + dir.file("archived")));
  EXPECT_EQ(read_file(dir.file("archived")),
            "product=morvella\nversion=2.0.0\nplatform=darwin-x86_64\n");

  ASSERT_EQ(tool_output(" marker --version 1.0.0 --platform " + build_platform() + "-deb --out " +
                        dir.file("marker")),
            "exit 0");
  EXPECT_EQ(read_file(dir.file("marker")),
            "product=morvella\nversion=1.0.0\nplatform=" + build_platform() + "-deb\n");
  EXPECT_EQ(tool_output(" marker --version 1.0.0 --platform Linux --out " + dir.file("bad")),
            "morvella_release: --platform must be a platform key such as " + build_platform() +
                " or " + build_platform() + "-deb: Linux\nexit 1");
  EXPECT_EQ(tool_output(" marker --version v1.0.0 --out " + dir.file("bad")).substr(0, 18),
            "morvella_release: ");
  EXPECT_FALSE(fs::exists(dir.file("bad")));
}

// The platform is the processor the build is for, not a fixed name.
TEST(ReleaseManifest, ThePlatformIsTheBuildsProcessor) {
  utsname names{};
  ASSERT_EQ(::uname(&names), 0);
  const std::string machine = names.machine;
  if (machine != "x86_64" && machine != "aarch64") GTEST_SKIP() << "on " << machine;
  EXPECT_EQ(update::kArchitecture, machine);
}

}  // namespace
}  // namespace morvella::release
