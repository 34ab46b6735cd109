#include "update/install/staging_directory.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "os/directory.hpp"
#include "os/open.hpp"
#include "update/install/remove_tree.hpp"

namespace morvella::update::install {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

std::string random_directory_name(std::string_view prefix) {
  std::array<unsigned char, kRandomSuffixLength> bytes{};
  // getrandom never fails for a handful of bytes once the pool is ready; a short answer leaves
  // zeros, which still yields a valid name that the exclusive creation checks.
  (void)::getrandom(bytes.data(), bytes.size(), 0);
  std::string name(prefix);
  // 256 is not a multiple of 62, so letters from the start of the alphabet come a little more
  // often; the names only need to be unlikely to collide, not uniform.
  for (unsigned char byte : bytes) name += kAlphabet[byte % kAlphabet.size()];
  return name;
}

Result<StagingDirectory> StagingDirectory::create(const fs::path& parent, std::string_view prefix) {
  for (int attempt = 0;; ++attempt) {
    fs::path path = parent / random_directory_name(prefix);
    const Status made = os::make_directory(path, 0700);
    if (made) return StagingDirectory(std::move(path));
    if (made.error().os_error_number != EEXIST || attempt >= 100) return made.error();
  }
}

StagingDirectory::StagingDirectory(StagingDirectory&& other) noexcept
    : path_(std::move(other.path_)) {
  other.path_.clear();
}

StagingDirectory::~StagingDirectory() {
  if (!path_.empty()) remove_tree(path_);
}

void remove_tree(const fs::path& path) {
  const fs::path name = path.filename();
  const auto parent = os::open_directory(path.parent_path().empty() ? "." : path.parent_path());
  if (!parent || name.empty() || name == "." || name == "..") return;
  remove_tree_at(*parent, name.string());
}

}  // namespace morvella::update::install
