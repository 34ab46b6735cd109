// The install helper run as root: its test variant copied into scratch application folders and
// fed signed archives. A good request replaces the application with a tree that only root may
// change; every refused one leaves the installed application exactly as it was; leftovers of
// killed runs go, and nothing else does.

#include "update/helper/install_helper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "update/helper/helper_fixtures.hpp"
#include "update/helper/helper_input.hpp"
#include "update/helper/helper_lock.hpp"
#include "update/helper/install_as_root.hpp"
#include "update/helper/release_identity.hpp"
#include "update/install/app_marker.hpp"
#include "update/testing/install_fixtures.hpp"
#include "update/testing/test_signer.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;
using namespace morvella::update::testing;  // NOLINT

// An owner that is not root, for folders the helper must refuse or leave alone.
constexpr uid_t kNobody = 65534;

// "top/d/d/.../f", the file `depth` levels below "top".
std::string nested(const std::string& top, int depth) {
  // The loop adds depth - 1 folders, so nested("Update", 3) is "Update/d/d/f" and depth 1 gives
  // "Update/f". An empty top leaves a slash in front, which the caller has to cut off.
  std::string path = top + "/";
  for (int i = 1; i < depth; ++i) path += "d/";
  return path + "f";
}

std::string view_of(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Everything below `folder` (links not followed): type, mode, owner, content or link target.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  // Keyed by the path relative to the folder, so two snapshots compare equal whatever order the
  // iterator visits the entries in. The folder's own mode and owner are not in the map, and times
  // are left out.
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // lstat describes a link itself, so a link replaced by a copy of its target shows up as a
    // difference.
    struct stat info {};
    ::lstat(entry.path().c_str(), &info);
    std::ostringstream line;
    // The octal mode includes the file type: a plain file reads like "100644 0:0 notes", and a
    // link like "120777 0:0 -> VERSION".
    line << std::oct << info.st_mode << std::dec << " " << info.st_uid << ":" << info.st_gid;
    if (S_ISREG(info.st_mode)) {
      std::ifstream in(entry.path(), std::ios::binary);
      // Inserting the buffer of an empty file sets the stream's failbit. That does not matter
      // here, since nothing more is written to this line.
      line << " " << in.rdbuf();
    } else if (S_ISLNK(info.st_mode)) {
      line << " -> " << fs::read_symlink(entry.path()).string();
    }
    found[entry.path().lexically_relative(folder).string()] = line.str();
  }
  return found;
}

// Gives a test its own scratch "opt" folder with an application of version v1 in it, and a signer
// whose public key that application carries. Requests made with signed_request therefore pass the
// signature check, and a refusal must come from something else.
class InstallHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The helper refuses to work for another effective user, so without root the tests would fail
    // for the wrong reason. The skip returns from SetUp at once, and GoogleTest then leaves out
    // the test body.
    if (::geteuid() != 0) GTEST_SKIP() << "the install helper runs as root";
    ::chmod(scratch_.path().c_str(), 0755);
    // Modes are set outright with chmod because create_directories applies the umask, and a write
    // bit for group or others would make the helper refuse the folder before it reached what a
    // test is about.
    fs::create_directories(apps());
    ::chmod(apps().c_str(), 0755);
    write_helper_app(app(), "v1", signer_.public_key_text());
  }

  fs::path apps() const { return scratch_.path() / "opt"; }
  fs::path app() const { return apps() / "morvella"; }
  // The helper replaces the folder its own executable lies in, so running this path is what makes
  // app() the target.
  fs::path helper() const { return app() / std::string(kHelperFileName); }

  // The new application carries the same public key, so its helper accepts the next request from
  // this signer. The archive's top folder is named after the version; the installed folder keeps
  // its name, because the swap exchanges folders under existing names.
  std::vector<std::uint8_t> archive(const std::string& version) const {
    return tar_gz(helper_app_entries("morvella-" + version, version, signer_.public_key_text()));
  }
  std::string signed_request(const std::vector<std::uint8_t>& bytes) const {
    return helper_request(bytes, signer_.signature_text(view_of(bytes)));
  }

  ScratchDirectory scratch_;
  // Made before SetUp runs, which writes its public half into the application.
  TestSigner signer_ = TestSigner::generate();
};

TEST_F(InstallHelperTest, ASignedArchiveReplacesTheApplicationWithATreeOnlyRootMayChange) {
  // Modes the publisher's machine may have left: everybody may write, set-id bits.
  auto entries = helper_app_entries("Update", "v2", signer_.public_key_text());
  // Without the bits checked below, 0777 becomes 0755, 0666 becomes 0644 and 06775 becomes 0755.
  entries.push_back(directory_entry("Update/shared/", 0777));
  entries.push_back(file_entry("Update/shared/notes.txt", "notes", 0666));
  entries.push_back(file_entry("Update/setuid-tool", "tool", 06775));
  entries.push_back(symlink_entry("Update/latest", "VERSION"));
  const std::vector<std::uint8_t> bytes = tar_gz(entries);

  const HelperOutcome outcome = run_helper(helper(), signed_request(bytes));
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  EXPECT_EQ(app_version(app()), "v2");
  EXPECT_EQ(read_file((app() / "shared/notes.txt").string()), "notes");
  EXPECT_EQ(fs::read_symlink(app() / "latest"), "VERSION");
  // The snapshot serves here as the list of paths to check; its text goes into the trace alone, so
  // that a failure shows the entry's mode and owner.
  for (const auto& [path, line] : snapshot(app())) {
    struct stat info {};
    ASSERT_EQ(::lstat((app() / path).c_str(), &info), 0);
    SCOPED_TRACE(path + " " + line);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_gid, 0u);
    // A link is checked for its owner but not its mode: Linux reports links as 0777, and those
    // bits grant nothing.
    if (!S_ISLNK(info.st_mode)) {
      EXPECT_EQ(info.st_mode & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX), 0u);
    }
  }
  // The snapshot leaves out the top folder, so its owner is checked separately.
  struct stat top {};
  ASSERT_EQ(::stat(app().c_str(), &top), 0);
  EXPECT_EQ(top.st_uid, 0u);
  // The swap puts the old application into the staging folder, so an empty list here also shows
  // that v1 was removed. The count after it allows no other entry beside "morvella".
  EXPECT_TRUE(helper_staging_folders(apps()).empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(apps()), fs::directory_iterator()), 1);

  // The new application's own helper installs the next one.
  const HelperOutcome again = run_helper(helper(), signed_request(archive("v3")));
  // The path is the same, but it now leads to the helper from v2, which reads its key from the
  // folder that v2 brought.
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(app_version(app()), "v3");
}

// Runs a table of bad requests and bad installations against a fresh v1 application. A case passes
// when the status and the text match and a snapshot of the parent folder is the same before and
// after.
TEST_F(InstallHelperTest, EveryRefusedRequestLeavesTheApplicationAsItWas) {
  const std::vector<std::uint8_t> good = archive("v2");
  const std::string good_signature = signer_.signature_text(view_of(good));
  const TestSigner stranger = TestSigner::generate();
  auto unmarked_entries = helper_app_entries("Update", "v2", signer_.public_key_text());
  // The marker is taken out before packing and signing, so the signature is good and the refusal
  // has to come from the look at the unpacked tree.
  std::erase_if(unmarked_entries, [](const ArchiveEntry& entry) {
    return entry.path == "Update/" + std::string(install::kAppMarkerName);
  });
  const std::vector<std::uint8_t> unmarked = tar_gz(unmarked_entries);
  auto too_deep_entries = helper_app_entries("Update", "v2", signer_.public_key_text());
  // One level past the limit of 64. A file at nested("Update", 64) installs, as a later test
  // shows, so the two together pin the limit.
  too_deep_entries.push_back(file_entry(nested("Update", 65), "x"));
  const std::vector<std::uint8_t> too_deep = tar_gz(too_deep_entries);
  // Within the limit by its paths, 300 levels deep on disk: each link leads to the end of the
  // chain of 60 folders that the one before it leads to, and entries go on through it.
  auto deep_on_disk_entries = helper_app_entries("Update", "v2", signer_.public_key_text());
  std::string chain = "d";
  for (int i = 1; i < 60; ++i) chain += "/d";
  deep_on_disk_entries.push_back(directory_entry("Update/" + chain + "/"));
  deep_on_disk_entries.push_back(symlink_entry("Update/link0", chain));
  // link0 leads 60 folders down. With i = 0 a file goes in below link0/chain, 120 folders down,
  // and link1 leads there; with i = 3 the file's folder is 300 down. Its path "link3/d/.../file"
  // has just 62 levels, so the check on archive paths lets it pass and the check on the unpacked
  // tree has to find it.
  for (int i = 0; i < 4; ++i) {
    const std::string link = "link" + std::to_string(i);
    deep_on_disk_entries.push_back(file_entry("Update/" + link + "/" + chain + "/file", "deep"));
    deep_on_disk_entries.push_back(
        symlink_entry("Update/link" + std::to_string(i + 1), link + "/" + chain));
  }
  const std::vector<std::uint8_t> deep_on_disk = tar_gz(deep_on_disk_entries);
  std::vector<std::uint8_t> damaged = good;
  // Turns over the bits of one byte in the middle. The length stays the same, so the request still
  // reads well and fails at the signature.
  damaged[damaged.size() / 2] ^= 0xff;

  // One request and what the helper must answer. The case over the cap announces kMaxArchiveBytes
  // + 1 bytes but sends 65536, so its refusal has to rest on the length line and not on the
  // content.
  struct Case {
    std::string name;
    std::string request;
    std::vector<std::string> args;
    // Changes the installed application or its parent folder. It runs before the first snapshot,
    // so its own changes do not count as the helper's.
    std::function<void()> prepare;
    int status;
    std::string error;  // a part of what the helper says
  } cases[] = {
      {"another key's signature",
       helper_request(good, stranger.signature_text(view_of(good))),
       {},
       nullptr,
       1,
       "The signature was created with a different key than the one provided"},
      {"a signature of other bytes",
       helper_request(damaged, good_signature),
       {},
       nullptr,
       1,
       "The signature verification failed"},
      {"a signed archive without the marker",
       signed_request(unmarked),
       {},
       nullptr,
       1,
       "it has no .morvella-application"},
      {"an archive over the cap",
       std::to_string(kMaxArchiveBytes + 1) + "\n" + std::string(1 << 16, 'x'),
       {},
       nullptr,
       1,
       "the archive is larger than"},
      {"more after the signature",
       helper_request(good, good_signature) + "x",
       {},
       nullptr,
       1,
       "the input goes on after the signature"},
      {"a signed tree deeper than the limit",
       signed_request(too_deep),
       {},
       nullptr,
       1,
       "the archive's folders nest deeper than 64 levels"},
      {"a signed tree deeper on disk than its paths",
       signed_request(deep_on_disk),
       {},
       nullptr,
       1,
       "the new application's folders nest deeper than 64 levels"},
      {"an argument", helper_request(good, good_signature), {"/tmp"}, nullptr, 2, "usage"},
      {"an installed folder without the marker",
       helper_request(good, good_signature),
       {},
       [&] { fs::remove(app() / std::string(install::kAppMarkerName)); },
       1,
       "is not an installed application"},
      {"a parent folder others may write",
       helper_request(good, good_signature),
       {},
       [&] { ::chmod(apps().c_str(), 0777); },
       1,
       "may be written by others"},
      {"a parent folder of another owner",
       helper_request(good, good_signature),
       {},
       [&] { ::chown(apps().c_str(), kNobody, kNobody); },
       1,
       "is not owned by root"},
      {"an install folder of another owner, in a sticky parent",
       helper_request(good, good_signature),
       {},
       [&] {
         ::chmod(apps().c_str(), 01777);
         ::chown(app().c_str(), kNobody, kNobody);
       },
       1,
       "/opt/morvella is not owned by root"},
      {"an install folder others may write, in a sticky parent",
       helper_request(good, good_signature),
       {},
       [&] {
         ::chmod(apps().c_str(), 01777);
         ::chmod(app().c_str(), 0777);
       },
       1,
       "/opt/morvella may be written by others"},
      {"a key file others may write",
       helper_request(good, good_signature),
       {},
       [&] { ::chmod((app() / std::string(kTestKeyFileName)).c_str(), 0666); },
       1,
       "must be a regular file that only root may write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases may have removed the marker, opened the key file to others or changed the
    // owner and mode of the parent. Without this reset the next case would be refused for the
    // previous one's reason.
    fs::remove_all(app());
    ::chmod(apps().c_str(), 0755);
    ::chown(apps().c_str(), 0, 0);
    write_helper_app(app(), "v1", signer_.public_key_text());
    if (c.prepare) c.prepare();
    // Taken of the parent folder rather than the application, so a staging folder left behind
    // would also make the snapshots differ.
    const auto before = snapshot(apps());

    const HelperOutcome outcome = run_helper(helper(), c.request, c.args);
    EXPECT_EQ(outcome.status, c.status);
    // Searched for rather than compared whole, because the helper puts its own name in front of
    // the text.
    EXPECT_NE(outcome.errors.find(c.error), std::string::npos) << outcome.errors;
    EXPECT_EQ(snapshot(apps()), before);
  }
}

// The release's own marker decides what it is: this product, this platform, the program and the
// helper as files everybody may run, and a newer version than the installed marker's unless the
// helper runs under its name for older releases. A refused release changes nothing.
TEST_F(InstallHelperTest, OnlyANewerCompleteReleaseForThisComputerInstalls) {
  const InstallRules rules = this_computers_rules(false);
  // The text expected for a foreign platform joins front() and back() with "or", so this test
  // counts on the rules naming two platforms.
  const std::string platform = rules.platforms.back();  // "linux-x86_64"
  const auto marker_of = [](const std::string& product, const std::string& version,
                            const std::string& platform_key) {
    // The version must parse, as the result is dereferenced directly.
    return install::write_app_marker({product, *parse_semver(version), platform_key});
  };
  const std::string marker_path = "Update/" + std::string(install::kAppMarkerName);
  using Entries = std::vector<ArchiveEntry>;
  const auto with_marker = [&](const std::string& text) {
    // Captures by copy: the text belongs to the call of with_marker, while the change runs later,
    // in the loop over the cases.
    return [=](Entries& entries) {
      for (ArchiveEntry& entry : entries) {
        if (entry.path == marker_path) entry.data = text;
      }
    };
  };
  const auto without = [](const std::string& name) {
    return [=](Entries& entries) {
      std::erase_if(entries, [&](const ArchiveEntry& e) { return e.path == "Update/" + name; });
    };
  };
  const std::string helper_name(kHelperFileName);
  const std::string program_name(kProgramFileName);
  const std::string older_name(kOlderHelperFileName);
  // Cases that alter the installed marker write to this path, after the loop has created the
  // application anew.
  const std::string installed_marker = (app() / std::string(install::kAppMarkerName)).string();

  // A release, an installed application and the name the helper runs under. An installed marker
  // that is empty gives no version to compare with, so even v0 installs over it. A damaged one
  // stops the run, except under the name for older releases, where check_release goes on as if
  // nothing were known. Build metadata counts too: 0.0.0-v1+2 is expected to install over
  // 0.0.0-v1.
  struct Case {
    std::string name;
    // The helper's texts show "v1" as 0.0.0-v1, a pre-release tag. Such tags compare as text, so
    // v0 comes before v1 and v1 before v2, but a "v10" would come before "v2".
    std::string version;                   // of the release, as the fixtures name it
    // Applied before packing and signing, so the signature fits the changed release and a refusal
    // comes from its content.
    std::function<void(Entries&)> change;  // to the release's entries
    std::function<void()> prepare;         // to the installed application
    bool older_name = false;               // run as kOlderHelperFileName
    std::string error;                     // a part of what the helper says; empty: installs
  } cases[] = {
      {"a newer release", "v2", nullptr, nullptr, false, ""},
      {"an older release", "v0", nullptr, nullptr, false,
       "version 0.0.0-v0 is not newer than the installed version 0.0.0-v1; an older or the same "
       "release is installed only under the polkit action "
       "com.morvella.desktop.install-older-update"},
      {"the same release", "v1", nullptr, nullptr, false,
       "version 0.0.0-v1 is not newer than the installed version 0.0.0-v1"},
      {"the same version with other build metadata", "v1",
       with_marker(marker_of("morvella", "0.0.0-v1+2", platform)), nullptr, false, ""},
      {"an older release under the name for older releases", "v0", nullptr, nullptr, true, ""},
      {"a release for another platform", "v2",
       with_marker(marker_of("morvella", "0.0.0-v2", "darwin-x86_64")), nullptr, true,
       "the update is for the platform darwin-x86_64, not for this computer (" +
           rules.platforms.front() + " or " + platform + ")"},
      {"the Debian package's release", "v2",
       with_marker(marker_of("morvella", "0.0.0-v2", platform + "-deb")), nullptr, false,
       "the update is for the platform " + platform + "-deb"},
      {"another product's release", "v2",
       with_marker(marker_of("kitchen-display", "0.0.0-v2", platform)), nullptr, false,
       "the update is not morvella but kitchen-display"},
      {"a release without the helper", "v2",
       [&](Entries& e) {
         // Both names go, so that the release has no helper under either of them.
         without(helper_name)(e);
         without(older_name)(e);
       },
       nullptr, false, "the update is incomplete: it has no program file morvella-install-helper"},
      {"a release without the program", "v2", without(program_name), nullptr, false,
       "it has no program file morvella that everybody may run"},
      {"a release whose helper is a link", "v2",
       [&](Entries& e) {
         // The link's target can be run by everybody, yet the release is refused: the helper must
         // be a file of the release itself.
         without(helper_name)(e);
         e.push_back(symlink_entry("Update/" + helper_name, "/usr/bin/true"));
       },
       nullptr, false, "it has no program file morvella-install-helper"},
      {"a release whose program nobody may run", "v2",
       [&](Entries& e) {
         without(program_name)(e);
         // The file is there but 0644 has no execute bit, which is enough for a refusal.
         e.push_back(file_entry("Update/" + program_name, "#!/bin/sh\n", 0644));
       },
       nullptr, false, "it has no program file morvella that everybody may run"},
      {"a release whose name for older releases leads elsewhere", "v2",
       [&](Entries& e) {
         // pkexec would run whatever this name leads to under the action for older releases, so a
         // link to anything but the helper is refused.
         without(older_name)(e);
         e.push_back(symlink_entry("Update/" + older_name, "/bin/sh"));
       },
       nullptr, false, "the update's morvella-install-older-helper is not a link to"},
      {"a release whose marker names nothing", "v2", with_marker(""), nullptr, true,
       "the update does not name its product, version and platform"},
      {"an installation of an earlier release, whose marker is empty", "v0", nullptr,
       [&] { std::ofstream(installed_marker, std::ios::trunc).flush(); }, false, ""},
      {"an installation of the Debian package", "v2", nullptr,
       [&] {
         // Opening for output empties the file first, and the stream closes at the end of the
         // statement, so the helper finds the finished marker. The case runs under the name for
         // older releases to show that this name does not lift the platform check.
         std::ofstream(installed_marker) << marker_of("morvella", "0.0.0-v1", platform + "-deb");
       },
       true, "the installed application is morvella for the platform " + platform + "-deb"},
      {"an installation whose marker is damaged", "v2", nullptr,
       [&] { std::ofstream(installed_marker) << "version=1\n"; }, false,
       "the installed application: the application marker names"},
      {"an installation whose marker is damaged, under the name for older releases", "v0", nullptr,
       [&] { std::ofstream(installed_marker) << "version=1\n"; }, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases here leave the parent folder's mode and owner alone, so it is enough to create the
    // application again.
    fs::remove_all(app());
    write_helper_app(app(), "v1", signer_.public_key_text());
    if (c.prepare) c.prepare();
    auto entries = helper_app_entries("Update", c.version, signer_.public_key_text());
    if (c.change) c.change(entries);
    const auto before = snapshot(apps());

    // The helper decides by the file name it was started under whether a release that is not newer
    // may be installed.
    const fs::path program = app() / (c.older_name ? older_name : helper_name);
    const HelperOutcome outcome = run_helper(program, signed_request(tar_gz(entries)));
    if (c.error.empty()) {
      EXPECT_EQ(outcome.status, 0) << outcome.errors;
      EXPECT_EQ(app_version(app()), c.version);
    } else {
      EXPECT_EQ(outcome.status, 1);
      EXPECT_NE(outcome.errors.find(c.error), std::string::npos) << outcome.errors;
      EXPECT_EQ(snapshot(apps()), before);
    }
    // Checked after successes as well as refusals: a success must have removed the previous
    // application along with its staging folder.
    EXPECT_TRUE(helper_staging_folders(apps()).empty());
  }
}

// Puts five entries with the staging prefix beside the application. One is what a killed run
// leaves and must go; the others each differ from it in one respect (locked, owned by a user,
// misnamed, a link) and must stay.
TEST_F(InstallHelperTest, ARunRemovesWhatKilledRunsLeftAndNothingElse) {
  const fs::path outside = scratch_.path() / "outside";
  fs::create_directories(outside / "keep");
  std::ofstream(outside / "keep" / "file") << "keep";
  // Each folder also holds a link to a folder outside. Removing the tree must delete the link and
  // not follow it, which the check of outside/keep/file at the end would show.
  const auto leftover = [&](const std::string& suffix) {
    fs::path path = apps() / (std::string(kStagingPrefix) + suffix);
    fs::create_directories(path / "app" / "deep");
    std::ofstream(path / "app" / "deep" / "file") << "left";
    fs::create_directory_symlink(outside, path / "app" / "link");
    return path;
  };
  const fs::path killed = leftover("Ab3xY9");
  const fs::path live = leftover("Live00");
  const fs::path users = leftover("User01");
  ::chown(users.c_str(), kNobody, kNobody);
  // Seven characters follow the prefix where the other names have six, so this must not be taken
  // for a staging folder.
  const fs::path misnamed = leftover("toolong");
  const fs::path link = apps() / (std::string(kStagingPrefix) + "Link02");
  fs::create_directory_symlink(outside / "keep", link);
  // A running helper holds its staging folder's lock.
  const int held = ::open(live.c_str(), O_RDONLY | O_DIRECTORY);
  // The lock belongs to this open descriptor and lasts until it is closed after the run, so the
  // helper, opening the folder for itself, finds it taken.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  // Even a refused request clears what killed runs left.
  const HelperOutcome outcome = run_helper(helper(), "0\n0\n");
  // An empty archive with an empty signature cannot pass, but the leftovers are removed before the
  // request is read.
  EXPECT_EQ(outcome.status, 1);
  ::close(held);
  // symlink_status looks at the name itself, so the check does not depend on where a link might
  // lead.
  EXPECT_FALSE(fs::exists(fs::symlink_status(killed)));
  // Looks for the deepest file, since a removal that had begun and then stopped could leave the
  // outer folder standing.
  for (const fs::path& kept : {live, users, misnamed})
    EXPECT_TRUE(fs::exists(kept / "app/deep/file"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file((outside / "keep" / "file").string()), "keep");
  EXPECT_EQ(app_version(app()), "v1");
}

// The limit for unpacking must not exceed what the removal can handle, or an application could be
// installed that the next update fails to clear away. So the deepest permitted tree is installed
// and then replaced.
TEST_F(InstallHelperTest, ATreeAtTheDepthLimitInstallsAndTheNextUpdateRemovesItWhole) {
  auto entries = helper_app_entries("Update", "v2", signer_.public_key_text());
  entries.push_back(file_entry(nested("Update", 64), "at the limit"));
  const HelperOutcome deep = run_helper(helper(), signed_request(tar_gz(entries)));
  ASSERT_EQ(deep.status, 0) << deep.errors;
  EXPECT_EQ(app_version(app()), "v2");
  // With an empty top the path begins with "/", and joining an absolute path would discard app();
  // substr(1) takes that slash off.
  EXPECT_EQ(read_file((app() / nested("", 64).substr(1)).string()), "at the limit");

  const HelperOutcome next = run_helper(helper(), signed_request(archive("v3")));
  ASSERT_EQ(next.status, 0) << next.errors;
  EXPECT_EQ(app_version(app()), "v3");
  // The swap exchanges whole folders and merges nothing, so a folder that v3 lacks is gone from
  // the application.
  EXPECT_FALSE(fs::exists(app() / "d"));
  EXPECT_EQ(std::distance(fs::directory_iterator(apps()), fs::directory_iterator()), 1)
      << "the previous tree is gone with its staging folder";
}

TEST_F(InstallHelperTest, ARunWaitsForAnotherOnTheComputerForABoundedTime) {
  // The first number is the input deadline and the second the lock wait: a minute for the request,
  // half a second for the lock.
  std::ofstream(app() / std::string(kTestTimesFileName)) << "60000 500\n";
  const std::string lock_path = std::string(kHelperLockFolder) + "/" + std::string(kHelperLockName);
  // Created with 0600 in case no helper has run yet, since the lock file may give no permission to
  // anyone else. O_CLOEXEC matters: a helper that inherited the descriptor would keep the lock
  // alive after the close below.
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  // Blocks until a real run that holds the lock has ended.
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  const auto before = snapshot(apps());
  const std::string request = signed_request(archive("v2"));

  const auto started = std::chrono::steady_clock::now();
  const HelperOutcome busy = run_helper(helper(), request);
  // Just the lower bound is checked, as a busy machine may take longer; that the wait ends at all
  // is shown by the run returning.
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
  EXPECT_EQ(busy.status, 1);
  EXPECT_NE(busy.errors.find("another update is being installed (" + lock_path +
                             " was not released within 500 ms); try again later"),
            std::string::npos)
      << busy.errors;
  EXPECT_EQ(snapshot(apps()), before);

  // Released within the wait: the run goes on and installs.
  std::ofstream(app() / std::string(kTestTimesFileName)) << "60000 30000\n";
  // run_helper blocks this thread, so another one has to let go of the lock. Closing the one
  // descriptor after 300 ms releases it, well within the wait of 30000 ms.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::close(held);
  });
  const HelperOutcome waited = run_helper(helper(), request);
  // Needed before the test ends: the thread uses `held` by reference, and destroying a thread that
  // was not joined ends the program.
  release.join();
  EXPECT_EQ(waited.status, 0) << waited.errors;
  EXPECT_EQ(app_version(app()), "v2");
}

}  // namespace
}  // namespace morvella::update::helper
