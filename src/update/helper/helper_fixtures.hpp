#pragma once
// Fixtures for tests of the install helper: scratch application folders that hold the helper's
// test variant and its key file, archives of such applications, and runs of the helper with a
// request on its standard input.
//
//   write_helper_app(folder / "Morvella", "v1", signer.public_key_text());
//   auto archive = tar_gz(helper_app_entries("Update", "v2", signer.public_key_text()));
//   HelperOutcome outcome = run_helper(folder / "Morvella" / kHelperFileName,
//                                      helper_request(archive, signer.signature_text(...)));

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update/testing/install_fixtures.hpp"

namespace morvella::update::helper {

// The built test variant ($MORVELLA_BUILD_DIR/morvella_test_install_helper).
std::filesystem::path test_helper_program();

// A release's marker for the fixtures' `version`: that version when it is a SemVer one, else the
// pre-release 0.0.0-<version> (so "v2" is newer than "v1"), of this product and platform.
std::string fixture_marker(const std::string& version);

// The fake application of install_fixtures.hpp plus a program file (kProgramFileName), the test
// helper (as kHelperFileName) with its name for older releases (a link), the key file holding
// `public_key_text` and a marker naming the release (fixture_marker), all owned by the running
// user.
void write_helper_app(const std::filesystem::path& directory, const std::string& version,
                      const std::string& public_key_text, int file_count = 12);
std::vector<testing::ArchiveEntry> helper_app_entries(const std::string& top,
                                                      const std::string& version,
                                                      const std::string& public_key_text,
                                                      int file_count = 12);

// The staging folders of the helper (kStagingPrefix…) in `folder`.
std::vector<std::string> helper_staging_folders(const std::filesystem::path& folder);

// The request bytes for `archive` and `signature`, as the updater writes them.
std::string helper_request(std::span<const std::uint8_t> archive, std::string_view signature);

// Starts `program` with `args`, the file `request_file` on its standard input and its standard
// error on `error_fd` (or /dev/null when -1).
pid_t start_helper(const std::filesystem::path& program, const std::filesystem::path& request_file,
                   const std::vector<std::string>& args = {}, int error_fd = -1);

struct HelperOutcome {
  int status = -1;     // the exit status; 128 + the signal when one ended it
  std::string errors;  // what it wrote on its standard error
};
// Runs `program` on `request` (written to a file beside nothing the helper touches) and waits.
HelperOutcome run_helper(const std::filesystem::path& program, const std::string& request,
                         const std::vector<std::string>& args = {});

}  // namespace morvella::update::helper
