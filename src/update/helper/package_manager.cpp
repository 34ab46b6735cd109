/*
 * Runs dpkg, dpkg-deb, dpkg-query and apt-get and turns their output and exit statuses into values
 * or failures. The queries split the output with lines_of and accept it only in the exact shape
 * their format string asks for. Where an exit status is itself an answer, the function runs the
 * program directly instead of through output_of, which treats anything but success as a failure.
 */
#include "update/helper/package_manager.hpp"

#include <vector>

#include "os/file_status.hpp"
#include "os/program_run.hpp"

namespace morvella::update::helper {
namespace {

namespace fs = std::filesystem;

constexpr const char* kDpkg = "/usr/bin/dpkg";
constexpr const char* kDpkgDeb = "/usr/bin/dpkg-deb";
constexpr const char* kDpkgQuery = "/usr/bin/dpkg-query";
constexpr const char* kAptGet = "/usr/bin/apt-get";

// dpkg checks that the programs it runs on the way (ldconfig, start-stop-daemon) are on the path;
// maintainer scripts must not ask anybody anything.
const std::vector<std::string>& clean_environment() {
  // LC_ALL=C keeps the programs' output untranslated, which the parsing of dpkg-query's search
  // lines needs.
  static const std::vector<std::string> environment = {
      "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C", "DEBIAN_FRONTEND=noninteractive"};
  return environment;
}

// exit_status is used only when the program exited by itself. For argv[0] "/usr/bin/dpkg" and
// status 2 the text is "dpkg failed with status 2".
std::string failed(const std::vector<std::string>& argv, const os::ProcessEnd& end) {
  const std::string name = fs::path(argv[0]).filename().string();
  if (!end.exited) return name + " was ended by a signal";
  return name + " failed with status " + std::to_string(end.exit_status);
}

// The program's output when it succeeds.
Result<std::string> output_of(const std::vector<std::string>& argv) {
  auto run = os::run_for_output(argv, clean_environment());
  if (!run) return in_context(argv[0], std::move(run).error());
  if (!run->end.succeeded()) return fail(failed(argv, run->end));
  return std::move(run->output);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    // A newline ends a line and does not start another: "a\nb\n" gives two lines, "a\n\n" gives
    // "a" and an empty one. A last line without a newline counts as well.
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

}  // namespace

Result<PackageFields> package_fields(const fs::path& deb) {
  // The doubled backslashes hand the program a backslash and an n, which it expands to a newline
  // itself. The order of the fields here must match the order of PackageFields' members, which are
  // filled by position below.
  const std::vector<std::string> lines = lines_of(MORVELLA_TRY(
      output_of({kDpkgDeb, "--show", "--showformat=${Package}\\n${Version}\\n${Architecture}\\n",
                 deb.string()})));
  if (lines.size() != 3) return fail("the package's control fields cannot be read");
  return PackageFields{lines[0], lines[1], lines[2]};
}

Result<std::string> machine_architecture() {
  const std::vector<std::string> lines =
      lines_of(MORVELLA_TRY(output_of({kDpkg, "--print-architecture"})));
  if (lines.size() != 1 || lines[0].empty()) return fail("dpkg names no architecture");
  return lines[0];
}

Result<std::optional<std::string>> installed_version(std::string_view package) {
  const std::vector<std::string> argv = {kDpkgQuery, "--show",
                                         "--showformat=${db:Status-Status}\\n${Version}\\n",
                                         std::string(package)};
  const os::ProgramOutput run = MORVELLA_TRY(os::run_for_output(argv, clean_environment()));
  // dpkg-query answers 1 for a package it has never heard of.
  if (run.end.exited && run.end.exit_status == 1) return std::optional<std::string>();
  if (!run.end.succeeded()) return fail(failed(argv, run.end));
  const std::vector<std::string> lines = lines_of(run.output);
  // dpkg also knows packages that are removed but keep their configuration files, or are only half
  // installed. Their status is another word than "installed", so they count as not installed.
  if (lines.size() != 2 || lines[0] != "installed") return std::optional<std::string>();
  return std::optional<std::string>(lines[1]);
}

Result<bool> version_newer(std::string_view a, std::string_view b) {
  const std::vector<std::string> argv = {kDpkg, "--compare-versions", std::string(a), "gt",
                                         std::string(b)};
  const os::ProcessEnd end = MORVELLA_TRY(os::run_to_standard_error(argv, clean_environment()));
  // Status 0 means greater and 1 means not greater. A higher status, or an end by a signal, is a
  // failure and not a "no".
  if (end.exited && end.exit_status <= 1) return end.exit_status == 0;
  return fail(failed(argv, end));
}

std::optional<std::string> owning_package(const fs::path& path) {
  auto run = os::run_for_output({kDpkgQuery, "--search", path.string()}, clean_environment());
  // The caller cannot tell a failed query from a file without an owner: both give none.
  if (!run || !run->end.succeeded()) return std::nullopt;
  // "morvella: /opt/morvella/morvella-install-helper"; diversions have lines of their own.
  const std::string suffix = ": " + path.string();
  for (const std::string& line : lines_of(run->output)) {
    // The first space, comma or colon must be the one that starts the suffix, so what precedes it
    // is a single plain name. "a, b: /p" is passed over, since its comma comes at 1 and the suffix
    // starts at 4; a diversion's line fails at its first space.
    if (line.size() > suffix.size() && line.ends_with(suffix) &&
        line.find_first_of(" ,:") == line.size() - suffix.size()) {
      return line.substr(0, line.size() - suffix.size());
    }
  }
  return std::nullopt;
}

Status install_package_file(const fs::path& deb, InstallChoice choice) {
  std::vector<std::string> argv;
  if (os::link_status(kAptGet)) {
    // A dpkg run of another program holds the lock for a while; waiting beats failing.
    argv = {
        kAptGet, "install", "--yes", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=120"};
    // Two cases need two options: --allow-downgrades admits a lower version, and --reinstall makes
    // apt install the same version again instead of leaving it as it is.
    if (choice.allow_older) argv.insert(argv.end(), {"--allow-downgrades", "--reinstall"});
  } else {
    // dpkg needs no option for an older or equal version, so the choice changes nothing here.
    argv = {kDpkg, "--install"};
  }
  // apt-get takes an argument with a slash in it for a local file rather than for the name of a
  // package.
  argv.push_back(deb.string());
  const os::ProcessEnd end = MORVELLA_TRY(os::run_to_standard_error(argv, clean_environment()));
  if (!end.succeeded()) return fail(failed(argv, end));
  return {};
}

}  // namespace morvella::update::helper
