#include "update/testing/install_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "update/install/app_marker.hpp"
#include "update/install/staging_directory.hpp"

namespace morvella::update::testing {
namespace {

namespace fs = std::filesystem;

struct ArchiveWriteFree {
  void operator()(archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

int write_callback_format(TarFormat format) {
  switch (format) {
    case TarFormat::ustar:
      return ARCHIVE_FORMAT_TAR_USTAR;
    case TarFormat::gnu:
      return ARCHIVE_FORMAT_TAR_GNUTAR;
    case TarFormat::pax:
      return ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
  }
  return ARCHIVE_FORMAT_TAR_PAX_RESTRICTED;
}

la_ssize_t append(archive*, void* out, const void* data, size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
  return static_cast<la_ssize_t>(size);
}

void check(archive* writer, int status) {
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(writer));
}

std::string file_content(const std::string& version, int index) {
  std::string content = "file " + std::to_string(index) + " of " + version + "\n";
  for (int i = 0; i < index * 37; ++i) content += static_cast<char>('a' + (i * 7 + index) % 26);
  return content;
}

std::string app_file_path(int index) {
  return "Contents/" + std::string(index % 3 == 0 ? "MacOS" : "Resources") + "/part" +
         std::to_string(index);
}

}  // namespace

ArchiveEntry file_entry(std::string path, std::string content, mode_t mode) {
  return {ArchiveEntry::Kind::file, std::move(path), std::move(content), mode};
}
ArchiveEntry directory_entry(std::string path, mode_t mode) {
  return {ArchiveEntry::Kind::directory, std::move(path), {}, mode};
}
ArchiveEntry symlink_entry(std::string path, std::string target) {
  return {ArchiveEntry::Kind::symlink, std::move(path), std::move(target), 0777};
}
ArchiveEntry hard_link_entry(std::string path, std::string target) {
  return {ArchiveEntry::Kind::hard_link, std::move(path), std::move(target), 0644};
}

std::vector<std::uint8_t> tar_gz(const std::vector<ArchiveEntry>& entries, TarFormat format) {
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<archive, ArchiveWriteFree> writer(archive_write_new());
  check(writer.get(), archive_write_set_format(writer.get(), write_callback_format(format)));
  check(writer.get(), archive_write_add_filter_gzip(writer.get()));
  check(writer.get(), archive_write_set_bytes_in_last_block(writer.get(), 1));
  check(writer.get(), archive_write_open(writer.get(), &bytes, nullptr, append, nullptr));
  for (const ArchiveEntry& e : entries) {
    std::unique_ptr<archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_mtime(entry.get(), e.mtime, 0);
    archive_entry_set_perm(entry.get(), e.mode);
    archive_entry_set_uid(entry.get(), 501);
    archive_entry_set_gid(entry.get(), 20);
    switch (e.kind) {
      case ArchiveEntry::Kind::file:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_size(entry.get(), static_cast<la_int64_t>(e.data.size()));
        break;
      case ArchiveEntry::Kind::directory:
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        break;
      case ArchiveEntry::Kind::symlink:
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_symlink(entry.get(), e.data.c_str());
        break;
      case ArchiveEntry::Kind::hard_link:
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_hardlink(entry.get(), e.data.c_str());
        break;
    }
    check(writer.get(), archive_write_header(writer.get(), entry.get()));
    if (e.kind == ArchiveEntry::Kind::file && !e.data.empty()) {
      if (archive_write_data(writer.get(), e.data.data(), e.data.size()) < 0) {
        throw std::runtime_error(archive_error_string(writer.get()));
      }
    }
  }
  check(writer.get(), archive_write_close(writer.get()));
  return bytes;
}

std::vector<ArchiveEntry> app_entries(const std::string& top, const std::string& version,
                                      int file_count) {
  std::vector<ArchiveEntry> entries = {
      directory_entry(top + "/"),
      directory_entry(top + "/Contents/"),
      directory_entry(top + "/Contents/MacOS/"),
      directory_entry(top + "/Contents/Resources/"),
      file_entry(top + "/VERSION", version),
      file_entry(top + "/" + std::string(install::kAppMarkerName), ""),
  };
  for (int i = 0; i < file_count; ++i) {
    entries.push_back(file_entry(top + "/" + app_file_path(i), file_content(version, i),
                                 i % 3 == 0 ? 0755 : 0644));
  }
  return entries;
}

std::vector<std::uint8_t> app_archive(const std::string& top, const std::string& version,
                                      int file_count) {
  return tar_gz(app_entries(top, version, file_count));
}

void write_app(const fs::path& directory, const std::string& version, int file_count) {
  fs::create_directories(directory / "Contents/MacOS");
  fs::create_directories(directory / "Contents/Resources");
  std::ofstream(directory / "VERSION") << version;
  std::ofstream(directory / std::string(install::kAppMarkerName)).flush();
  for (int i = 0; i < file_count; ++i) {
    std::ofstream(directory / app_file_path(i), std::ios::binary) << file_content(version, i);
  }
}

std::string app_version(const fs::path& directory, int file_count) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(directory, ec))) return "missing";
  std::ifstream version_file(directory / "VERSION");
  std::string version;
  if (!std::getline(version_file, version)) return "incomplete";
  for (int i = 0; i < file_count; ++i) {
    std::ifstream in(directory / app_file_path(i), std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    if (!in || content.str() != file_content(version, i)) return "incomplete";
  }
  return version;
}

std::vector<std::string> staging_leftovers(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(install::kBackupPrefix) || name.starts_with(install::kExtractionPrefix)) {
      found.push_back(name);
    }
  }
  return found;
}

std::string run_in_child(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_ends[0]);
    std::string answer;
    try {
      answer = body();
    } catch (const std::exception& e) {
      answer = std::string("exception: ") + e.what();
    }
    for (size_t at = 0; at < answer.size();) {
      const ssize_t n = ::write(pipe_ends[1], answer.data() + at, answer.size() - at);
      if (n <= 0) break;
      at += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_ends[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, n);
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "child ended with status " + std::to_string(status) + " after: " + answer;
  }
  return answer;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern = (fs::temp_directory_path() / "morvella-install-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() { install::remove_tree(path_); }

}  // namespace morvella::update::testing
