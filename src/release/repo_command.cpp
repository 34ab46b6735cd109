/*
 * Parses the arguments of the repo subcommand, checks them and hands the work to the apt
 * repository functions. Options are first gathered into a map from name to value, and each reader
 * then takes its own entries out, so whatever is left at the end is an option the command doesn't
 * know. That leftover check therefore has to come after the last take and before the call that
 * acts on the repository. A failure at any step travels up as a result and ends as one error
 * message with the usage text.
 */
#include "release/repo_command.hpp"

#include <charconv>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "release/apt_repository.hpp"
#include "settings/product.hpp"
#include "support/result.hpp"

namespace morvella::release {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRepoUsage =
    "usage: morvella_release repo add --repo DIR --gpg-key KEYID --deb FILE [--deb FILE ...]\n"
    "           [--keep N] [--phased PERCENT] [--gnupg-home DIR]\n"
    "       morvella_release repo phase --repo DIR --gpg-key KEYID --phased PERCENT\n"
    "           [--package NAME] [--gnupg-home DIR]\n";

// Every option once, but --deb as often as there are packages.
struct RepoOptions {
  std::map<std::string, std::string> single;
  std::vector<fs::path> debs;
};

Result<RepoOptions> read_repo_options(std::span<char* const> arguments) {
  RepoOptions options;
  // Starts past the command word and steps over a name and its value together, so a name in last
  // place without a value is refused.
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    const std::string name = arguments[i];
    if (!name.starts_with("--") || i + 1 >= arguments.size()) {
      return fail("bad argument " + name);
    }
    const std::string key = name.substr(2);
    if (key == "deb") {
      options.debs.push_back(fs::absolute(arguments[i + 1]));  // never read as an option
    } else if (!options.single.emplace(key, arguments[i + 1]).second) {
      return fail(name + " given twice");
    }
  }
  return options;
}

// Removes the option as it hands over the value, so taking the same name twice fails as missing.
Result<std::string> take(RepoOptions& options, const std::string& name) {
  auto found = options.single.find(name);
  if (found == options.single.end()) return fail("missing --" + name);
  std::string value = found->second;
  options.single.erase(found);
  return value;
}

Result<int> take_number(RepoOptions& options, const std::string& name, int fallback) {
  if (!options.single.contains(name)) return fallback;
  const std::string text = MORVELLA_TRY(take(options, name));
  int number = 0;
  // from_chars stops at the first character it can't use, so "12x" parses as 12 with end at the x,
  // and only the comparison with the text's end rejects it. Empty or overflowing text sets error
  // instead.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail("--" + name + " is not a whole number: " + text);
  }
  return number;
}

Result<Repository> take_repository(RepoOptions& options) {
  Repository repository;
  repository.folder = fs::absolute(MORVELLA_TRY(take(options, "repo"))).lexically_normal();
  repository.signing_key = MORVELLA_TRY(take(options, "gpg-key"));
  if (options.single.contains("gnupg-home")) {
    repository.gnupg_home = MORVELLA_TRY(take(options, "gnupg-home"));
  }
  return repository;
}

Status no_other_options(const RepoOptions& options) {
  if (!options.single.empty()) return fail("unknown option --" + options.single.begin()->first);
  return {};
}

Status run(std::span<char* const> arguments) {
  if (arguments.empty()) return fail("missing the repo command");
  const std::string command = arguments[0];
  RepoOptions options = MORVELLA_TRY(read_repo_options(arguments));
  const Repository repository = MORVELLA_TRY(take_repository(options));
  if (command == "add") {
    const int keep = MORVELLA_TRY(take_number(options, "keep", 3));
    const int percent = MORVELLA_TRY(take_number(options, "phased", 100));
    MORVELLA_TRY(no_other_options(options));
    return add_packages(repository, options.debs, keep, percent);
  }
  if (command == "phase") {
    // Checked before take_number, whose fallback would otherwise turn a forgotten option into 100
    // percent.
    if (!options.single.contains("phased")) return fail("missing --phased");
    const int percent = MORVELLA_TRY(take_number(options, "phased", 100));
    const std::string package = options.single.contains("package")
                                    ? MORVELLA_TRY(take(options, "package"))
                                    : std::string(product::kPackageName);
    // This also refuses --keep, which only add takes.
    MORVELLA_TRY(no_other_options(options));
    if (!options.debs.empty()) return fail("phase takes no --deb");
    return set_phased_percentage(repository, package, percent);
  }
  return fail("unknown repo command " + command);
}

}  // namespace

int repo_command(std::span<char* const> arguments) {
  const Status done = run(arguments);
  if (!done) {
    std::cerr << "morvella_release: " << done.error().message << "\n" << kRepoUsage;
    return 1;
  }
  return 0;
}

}  // namespace morvella::release
