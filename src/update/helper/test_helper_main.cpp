// The test variant of the install helper: tests cannot sign with the product's key, so this one
// takes its key from a root-owned file at the top of the folder it replaces, and tests that make
// it wait may shorten its waits through another.

#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "update/helper/install_helper.hpp"

namespace {

using namespace morvella;  // NOLINT
using update::helper::InstallFolder;

// The content of the file `name` at the top of the install folder, which only root may write.
Result<std::string> read_root_file(const InstallFolder& folder, const std::string& name) {
  auto file = os::open_file_at(folder.folder, name);
  if (!file) return in_context(name, std::move(file).error());
  const auto info = os::status(*file);
  if (!info) return in_context(name, info.error());
  if (!info->is_regular() || info->owner != 0 || (info->mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(name + " must be a regular file that only root may write");
  }
  std::string content(4096, '\0');
  const auto n =
      os::read_up_to(*file, {reinterpret_cast<std::uint8_t*>(content.data()), content.size()});
  if (!n) return in_context(name, n.error());
  content.resize(*n);
  return content;
}

Result<std::string> read_test_key(const InstallFolder& folder) {
  std::string key =
      MORVELLA_TRY(read_root_file(folder, std::string(update::helper::kTestKeyFileName)));
  while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
  return key;
}

// Shorter waits for tests that make the helper wait; without the file, the shipped ones.
Result<update::helper::HelperTimes> read_test_times(const InstallFolder& folder) {
  const std::string name(update::helper::kTestTimesFileName);
  if (!os::status_at(folder.folder, name)) return update::helper::kHelperTimes;
  std::istringstream text(MORVELLA_TRY(read_root_file(folder, name)));
  long long input_deadline = 0;
  long long lock_wait = 0;
  if (!(text >> input_deadline >> lock_wait) || input_deadline <= 0 || lock_wait < 0) {
    return fail(name + " must hold two numbers of milliseconds");
  }
  return update::helper::HelperTimes{std::chrono::milliseconds(input_deadline),
                                     std::chrono::milliseconds(lock_wait)};
}

}  // namespace

int main(int argc, char** argv) {
  return update::helper::run_install_helper(argc, argv, read_test_key, read_test_times);
}
