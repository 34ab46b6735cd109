#pragma once
// A fresh folder under the system's temporary folder for one test, removed with everything in it
// (read-only folders inside too) when the object goes.
//
//   testing::ScratchDir dir;
//   write_file(dir.file("a.txt"), "bytes");
//   const std::filesystem::path nested = dir.path() / "app";

#include <filesystem>
#include <string>
#include <string_view>

namespace morvella::testing {

class ScratchDir {
 public:
  // Named `prefix`-XXXXXX; aborts the test program when no folder can be made.
  explicit ScratchDir(std::string_view prefix = "morvella-test");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string file(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace morvella::testing
