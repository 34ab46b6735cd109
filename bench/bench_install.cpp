// Unpacking and installing an update archive beside the tar tool: a gzip-compressed tar of
// about 20 000 small files (about 200 MiB) is installed over a small application with
// `update::install_archive`, and unpacked with `tar -xzf` into the same file system, in turns;
// the best of several rounds counts for each. The page cache is flushed (`sync`) before every
// timed step so that neither pays for the other's writes. The installation's time includes its
// own flush of the new application to disk before the swap (syncfs), which tar does not do.
//
//   figure install_archive_seconds = S s
//   figure install_tar_xzf_seconds = S s
//   figure install_vs_tar = R x
//
// Usage: bench_install [work directory]   (default: a new directory under TMPDIR or /tmp)

#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/testing/file_io.hpp"
#include "update/install/app_marker.hpp"
#include "update/install/staging_directory.hpp"
#include "update/installer.hpp"
#include "update/publish/tar_writer.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDirectories = 200;
constexpr int kFilesPerDirectory = 100;
constexpr std::size_t kMeanFileSize = 12 * 1024 + 512;
constexpr int kRounds = 3;
constexpr double kMiB = 1024.0 * 1024.0;
// The updater replaces only a folder that says it is the application, old and new alike.
constexpr std::string_view kMarker = morvella::update::install::kAppMarkerName;

class NoPrompt final : public morvella::native::PrivilegedRunner {
 public:
  morvella::Status run(const std::vector<std::string>&,
                       const std::vector<std::span<const std::uint8_t>>&) override {
    return morvella::fail("no prompt");
  }
};

void die(const char* what) {
  std::fprintf(stderr, "bench_install: %s\n", what);
  std::exit(1);
}

// Application-like content: mostly incompressible (code, images), with some text.
std::string file_content(std::mt19937_64& random, std::size_t size) {
  std::string content(size, '\0');
  std::size_t at = 0;
  for (; at + 8 <= size * 4 / 5; at += 8) {
    const std::uint64_t word = random();
    std::memcpy(content.data() + at, &word, 8);
  }
  static constexpr std::string_view kText =
      "<key>CFBundleIdentifier</key><string>morvella</string>\n";
  for (; at < size; ++at) content[at] = kText[at % kText.size()];
  return content;
}

// Writes the archive to `path`; returns the total size of the files in it.
std::size_t write_archive(const fs::path& path) {
  using morvella::publish::TarEntry;
  auto writer = morvella::publish::TarGzWriter::to_file(path, {.gzip_level = 1});
  if (!writer) die(writer.error().message.c_str());
  std::mt19937_64 random(42);
  std::uniform_int_distribution<std::size_t> size(kMeanFileSize / 4, kMeanFileSize * 7 / 4);
  std::size_t total = 0;
  const auto add = [&](TarEntry entry) {
    entry.mtime = 1'700'000'000;
    if (!writer->add(entry)) die("archive entry");
  };
  add(morvella::publish::directory_entry("Morvella.app/"));
  add(morvella::publish::file_entry("Morvella.app/" + std::string(kMarker), ""));
  add(morvella::publish::directory_entry("Morvella.app/Contents/"));
  add(morvella::publish::directory_entry("Morvella.app/Contents/Resources/"));
  for (int d = 0; d < kDirectories; ++d) {
    const std::string dir = "Morvella.app/Contents/Resources/group" + std::to_string(d) + "/";
    add(morvella::publish::directory_entry(dir));
    for (int f = 0; f < kFilesPerDirectory; ++f) {
      std::string data = file_content(random, size(random));
      total += data.size();
      add(morvella::publish::file_entry(dir + "resource" + std::to_string(f) + ".bin",
                                        std::move(data)));
    }
  }
  if (!writer->finish()) die("archive close");
  return total;
}

int run(std::vector<std::string> argv) {
  std::vector<char*> pointers;
  for (std::string& arg : argv) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, pointers[0], nullptr, nullptr, pointers.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// User plus system processor time of this process (or of its waited-for children).
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void write_small_app(const fs::path& directory) {
  fs::create_directories(directory / "Contents/MacOS");
  std::ofstream(directory / "Contents/MacOS/morvella") << "previous version";
  std::ofstream(directory / "Contents/Info.plist") << "<plist/>";
  std::ofstream(directory / std::string(kMarker)).flush();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path work;
  if (argc > 1) {
    work = argv[1];
    fs::create_directories(work);
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/bench-install-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) die("mkdtemp");
    work = pattern;
  }
  const fs::path archive_path = work / "update.tar.gz";
  const fs::path temp = work / "tmp";
  const fs::path apps = work / "Applications";
  const fs::path target = apps / "Morvella.app";
  const fs::path tar_destination = work / "tar-out";
  fs::create_directories(temp);
  fs::create_directories(apps);
  // The installation's temporary directories go on the same file system as tar's output.
  ::setenv("TMPDIR", temp.c_str(), 1);

  const std::size_t content = write_archive(archive_path);
  const std::string archive = morvella::testing::read_file(archive_path);
  const std::vector<std::uint8_t> bytes(archive.begin(), archive.end());
  std::printf("archive: %d files, %.1f MiB of content, %.1f MiB compressed\n",
              kDirectories * kFilesPerDirectory, content / kMiB, bytes.size() / kMiB);

  double best_install = 1e9;
  double best_tar = 1e9;
  NoPrompt runner;
  for (int round = 0; round < kRounds; ++round) {
    morvella::update::install::remove_tree(target);
    write_small_app(target);
    ::sync();
    double cpu = cpu_seconds(RUSAGE_SELF);
    auto start = Clock::now();
    const morvella::Status done = morvella::update::install_archive(bytes, target, runner);
    const double install_seconds = seconds_since(start);
    const double install_cpu = cpu_seconds(RUSAGE_SELF) - cpu;
    if (!done) die(done.error().message.c_str());

    morvella::update::install::remove_tree(tar_destination);
    fs::create_directories(tar_destination);
    ::sync();
    cpu = cpu_seconds(RUSAGE_CHILDREN);
    start = Clock::now();
    if (run({"tar", "-xzf", archive_path.string(), "-C", tar_destination.string()}) != 0) {
      die("tar -xzf failed");
    }
    const double tar_seconds = seconds_since(start);
    const double tar_cpu = cpu_seconds(RUSAGE_CHILDREN) - cpu;
    std::printf("round %d: install %.3f s (processor %.3f s), tar -xzf %.3f s (processor %.3f s)\n",
                round + 1, install_seconds, install_cpu, tar_seconds, tar_cpu);
    best_install = std::min(best_install, install_seconds);
    best_tar = std::min(best_tar, tar_seconds);
  }
  std::printf("figure install_archive_seconds = %.3f s\n", best_install);
  std::printf("figure install_tar_xzf_seconds = %.3f s\n", best_tar);
  std::printf("figure install_vs_tar = %.2f x\n", best_install / best_tar);
  if (argc <= 1) morvella::update::install::remove_tree(work);
  return 0;
}
