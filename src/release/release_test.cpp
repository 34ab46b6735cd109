// The release tool's pieces: key files that minisign and the updater accept both ways, an
// archive with one top-level folder that `tar` reads back with modes and links, and a manifest
// that the updater's reader takes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "release/app_archive.hpp"
#include "release/minisign_key.hpp"
#include "release/release_manifest.hpp"
#include "support/base64.hpp"
#include "support/json.hpp"
#include "update/installer.hpp"
#include "update/manifest.hpp"
#include "update/signature.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;
using update::testing::read_file;
using update::testing::run_command;
using update::testing::ScratchDir;
using update::testing::write_file;

std::string public_text(const SecretKey& key) { return base64_encode(key.public_key_file()); }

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

  const fs::path archive = fs::path(dir.path()) / "Morvella.tar.gz";
  ASSERT_TRUE(write_app_archive(app, "Morvella", archive));
  const fs::path out = fs::path(dir.path()) / "out";
  fs::create_directories(out);
  ASSERT_TRUE(run_command("tar -xzf " + archive.string() + " -C " + out.string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  EXPECT_EQ(read_file((out / "Morvella" / "lib" / "data.txt").string()), "menu");
  EXPECT_EQ(fs::read_symlink(out / "Morvella" / "data"), "lib/data.txt");
  struct stat info {};
  ASSERT_EQ(::stat((out / "Morvella" / "morvella").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  ASSERT_EQ(::stat((out / "Morvella" / "lib" / "data.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);

  EXPECT_FALSE(write_app_archive(fs::path(dir.path()) / "missing", "x", archive));

  // The updater installs it over an older application: the folder arrives byte for byte.
  struct Refusing : native::PrivilegedRunner {
    Status run(const std::string&) override { return fail("not asked"); }
  } runner;
  const fs::path installed = fs::path(dir.path()) / "installed" / "Morvella";
  fs::create_directories(installed);
  write_file((installed / "old").string(), "previous");
  const std::string bytes = read_file(archive.string());
  ASSERT_TRUE(update::install_archive(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), installed,
      runner));
  EXPECT_TRUE(run_command("diff -r " + app.string() + " " + installed.string()));
  EXPECT_EQ(fs::read_symlink(installed / "data"), "lib/data.txt");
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
  ASSERT_TRUE(run_command(tool + " archive --app " + dir.file("Morvella") + " --out " +
                          dir.file("a.tar.gz")));
  ASSERT_TRUE(update::testing::minisign_sign(dir.path(), dir.file("a.tar.gz"), false));
  const std::string publish = tool + " publish --archive " + dir.file("a.tar.gz") +
                              " --signature " + dir.file("a.tar.gz.minisig") +
                              " --version 1.1.0 --url https://releases.example/a.tar.gz --out ";
  ASSERT_TRUE(run_command(publish + dir.file("out") + " --public-key " + dir.file("minisign.pub")));
  EXPECT_EQ(read_file(dir.file("out/a.tar.gz.sig")), read_file(dir.file("a.tar.gz.minisig")));
  EXPECT_NE(read_file(dir.file("out/latest.json")).find("darwin-x86_64-deb"), std::string::npos);

  write_file(dir.file("other.pub"), SecretKey::generate().public_key_file());
  EXPECT_FALSE(
      run_command(publish + dir.file("refused") + " --public-key " + dir.file("other.pub")));
  EXPECT_FALSE(fs::exists(dir.file("refused/latest.json")));
}

TEST(ReleaseManifest, TheUpdaterReadsItAndFindsItsPlatform) {
  ReleaseInfo info{"1.2.0",
                   "Faster order screen",
                   "2026-12-16T09:00:00+05:30",
                   "https://releases.example/Morvella.tar.gz",
                   "c2ln",
                   "cHVi"};
  auto parsed = json::parse(release_manifest(info));
  ASSERT_TRUE(parsed) << parsed.error().message;
  auto manifest = update::read_update_manifest(*parsed);
  ASSERT_TRUE(manifest) << manifest.error().message;
  ASSERT_TRUE(manifest->platforms);
  for (const char* key : {"darwin-x86_64", "darwin-x86_64-app", "darwin-x86_64-deb"}) {
    ASSERT_TRUE(manifest->platforms->contains(key)) << key;
    EXPECT_EQ(manifest->platforms->at(key).signature, "c2ln");
  }
  EXPECT_EQ(release_manifest(info).find("cHVi"), std::string::npos);  // the key is not published
}

}  // namespace
}  // namespace morvella::release
