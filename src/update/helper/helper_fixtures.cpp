/*
 * Builds what a test of the install helper needs and runs the helper as a real child process. An
 * application comes as a folder on disk or as archive entries; both take their marker from
 * fixture_marker and their helper from test_helper_program, so the two forms agree. The request
 * text goes through run_helper, which saves it to a temporary file that start_helper makes the
 * child's standard input.
 */
#include "update/helper/helper_fixtures.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "update/helper/helper_input.hpp"
#include "update/helper/install_as_root.hpp"
#include "update/helper/install_helper.hpp"
#include "update/helper/release_identity.hpp"
#include "update/install/app_marker.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace

fs::path test_helper_program() {
  const char* build = std::getenv("MORVELLA_BUILD_DIR");
  return fs::path(build != nullptr ? build : "build") / "morvella_test_install_helper";
}

std::string fixture_marker(const std::string& version) {
  // The finished text must parse, since the result is dereferenced below: "v2" becomes "0.0.0-v2",
  // while "1.4.0" stays as it is.
  const std::string semver = parse_semver(version) ? version : "0.0.0-" + version;
  const InstallRules rules = this_computers_rules(false);
  return install::write_app_marker({rules.product, *parse_semver(semver), rules.platforms.back()});
}

void write_helper_app(const fs::path& directory, const std::string& version,
                      const std::string& public_key_text, int file_count) {
  testing::write_app(directory, version, file_count);
  const fs::path helper = directory / std::string(kHelperFileName);
  fs::copy_file(test_helper_program(), helper, fs::copy_options::overwrite_existing);
  ::chmod(helper.c_str(), 0755);
  const fs::path older = directory / std::string(kOlderHelperFileName);
  // create_symlink throws when the name exists, so an earlier link goes first; removing an absent
  // one is no error.
  fs::remove(older);
  fs::create_symlink(std::string(kHelperFileName), older);
  const fs::path program = directory / std::string(kProgramFileName);
  std::ofstream(program) << "#!/bin/sh\n";
  ::chmod(program.c_str(), 0755);
  std::ofstream(directory / std::string(kTestKeyFileName)) << public_key_text << "\n";
  std::ofstream(directory / std::string(install::kAppMarkerName)) << fixture_marker(version);
}

std::vector<testing::ArchiveEntry> helper_app_entries(const std::string& top,
                                                      const std::string& version,
                                                      const std::string& public_key_text,
                                                      int file_count) {
  auto entries = testing::app_entries(top, version, file_count);
  for (testing::ArchiveEntry& entry : entries) {
    // Replaced in place, because appending would give the archive two entries for the marker's
    // path.
    if (entry.path == top + "/" + std::string(install::kAppMarkerName)) {
      entry.data = fixture_marker(version);
    }
  }
  entries.push_back(
      testing::file_entry(top + "/" + std::string(kProgramFileName), "#!/bin/sh\n", 0755));
  entries.push_back(testing::symlink_entry(top + "/" + std::string(kOlderHelperFileName),
                                           std::string(kHelperFileName)));
  entries.push_back(testing::file_entry(top + "/" + std::string(kHelperFileName),
                                        file_bytes(test_helper_program()), 0755));
  entries.push_back(
      testing::file_entry(top + "/" + std::string(kTestKeyFileName), public_key_text + "\n"));
  return entries;
}

std::vector<std::string> helper_staging_folders(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a folder that cannot be opened yields an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(kStagingPrefix)) names.push_back(std::move(name));
  }
  return names;
}

std::string helper_request(std::span<const std::uint8_t> archive, std::string_view signature) {
  const HelperInput input(archive, signature);
  std::string request;
  // The pieces are views, copied here while input still lives: "abc" and "sig" give
  // "3\nabc3\nsig".
  for (auto piece : input.pieces()) request.append(piece.begin(), piece.end());
  return request;
}

pid_t start_helper(const fs::path& program, const fs::path& request_file,
                   const std::vector<std::string>& args, int error_fd) {
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> pointers;
  // Taken only once argv is complete, as growing it could move the strings. Building all of this
  // before the fork keeps allocation out of the child.
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  const int input = ::open(request_file.c_str(), O_RDONLY);
  const int errors = error_fd >= 0 ? error_fd : ::open("/dev/null", O_WRONLY);
  // Status 120 means the streams could not be set up, 121 below that the program could not be
  // executed. _exit leaves the exit handlers and buffered output inherited from the parent alone.
  if (input < 0 || errors < 0 || ::dup2(input, STDIN_FILENO) < 0 ||
      ::dup2(errors, STDERR_FILENO) < 0) {
    ::_exit(120);
  }
  // As pkexec runs it: with an empty environment.
  char* no_environment[] = {nullptr};
  ::execve(pointers[0], pointers.data(), no_environment);
  ::_exit(121);
}

HelperOutcome run_helper(const fs::path& program, const std::string& request,
                         const std::vector<std::string>& args) {
  char pattern[] = "/tmp/morvella-helper-request-XXXXXX";
  const int file = ::mkstemp(pattern);
  if (file < 0) throw std::runtime_error("mkstemp failed");
  ::close(file);
  // The temporary stream closes at the end of this statement, so the request is written out before
  // the child opens the file.
  std::ofstream(pattern, std::ios::binary) << request;
  int errors[2];
  if (::pipe(errors) != 0) throw std::runtime_error("pipe failed");
  // The parent must close its copy of the write end before reading, or the loop would never see
  // the end of the pipe.
  const pid_t pid = start_helper(program, pattern, args, errors[1]);
  ::close(errors[1]);
  HelperOutcome outcome;
  char buffer[4096];
  // Drained before waitpid: a child that fills the pipe would block in its write and never exit.
  for (ssize_t n; (n = ::read(errors[0], buffer, sizeof buffer)) > 0;)
    outcome.errors.append(buffer, n);
  ::close(errors[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::unlink(pattern);
  // An exit with 3 gives 3; an end by SIGKILL (9) gives 137.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

}  // namespace morvella::update::helper
