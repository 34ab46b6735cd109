// The test variant of the install helper: tests cannot sign with the product's key, so this one
// takes its key from a root-owned file at the top of the folder it replaces.

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "os/file_status.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "update/helper/install_helper.hpp"

namespace {

using namespace morvella;  // NOLINT
using update::helper::InstallFolder;

Result<std::string> read_test_key(const InstallFolder& folder) {
  const std::string name(update::helper::kTestKeyFileName);
  auto file = os::open_file_at(folder.folder, name);
  if (!file) return in_context(name, std::move(file).error());
  const auto info = os::status(*file);
  if (!info) return in_context(name, info.error());
  if (!info->is_regular() || info->owner != 0 || (info->mode & (S_IWGRP | S_IWOTH)) != 0) {
    return fail(name + " must be a regular file that only root may write");
  }
  std::string key(4096, '\0');
  const auto n = os::read_up_to(*file, {reinterpret_cast<std::uint8_t*>(key.data()), key.size()});
  if (!n) return in_context(name, n.error());
  key.resize(*n);
  while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
  return key;
}

}  // namespace

int main(int argc, char** argv) {
  return update::helper::run_install_helper(argc, argv, read_test_key);
}
