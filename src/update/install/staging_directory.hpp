#pragma once
// The two directories one installation works in: "host_current_app" + 6 random letters or
// digits (the previous application while it is replaced) and "host_updated_app" + 6 (the
// unpacked new one). Each is created fresh and removed with everything in it when its owner goes
// out of scope, whatever the outcome, unless it was told to keep it.
//
//   auto backup = MORVELLA_TRY(StagingDirectory::create(parent, kBackupPrefix));
//   ... backup.path() / "current_app" ...

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace morvella::update::install {

inline constexpr std::string_view kBackupPrefix = "host_current_app";
inline constexpr std::string_view kExtractionPrefix = "host_updated_app";
inline constexpr std::size_t kRandomSuffixLength = 6;

// `prefix` followed by kRandomSuffixLength characters, each an ASCII letter or digit.
std::string random_directory_name(std::string_view prefix);

class StagingDirectory {
 public:
  // Creates a new directory named random_directory_name(prefix) in `parent` (mode 0700), trying
  // other names while one is taken. Fails with the operating system's text and number.
  static Result<StagingDirectory> create(const std::filesystem::path& parent,
                                         std::string_view prefix);

  StagingDirectory(StagingDirectory&& other) noexcept;
  StagingDirectory& operator=(StagingDirectory&&) = delete;
  StagingDirectory(const StagingDirectory&) = delete;
  ~StagingDirectory();

  const std::filesystem::path& path() const { return path_; }
  // Leaves the directory on disk when this object goes: it holds the only copy of something.
  void keep() { path_.clear(); }

 private:
  explicit StagingDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

// Removes `path` and everything below it, also below directories whose stored permissions forbid
// writing (an unpacked application may hold such). Errors are ignored: what cannot be removed
// stays.
void remove_tree(const std::filesystem::path& path);

}  // namespace morvella::update::install
