#include "os/atomic_write.hpp"

#include <atomic>

#include "os/directory.hpp"
#include "os/io.hpp"
#include "os/open.hpp"
#include "os/rename.hpp"
#include "os/sync.hpp"
#include "os/this_process.hpp"

namespace morvella::os {
namespace {

namespace fs = std::filesystem;

std::string temporary_name(const std::string& file_name) {
  static std::atomic<unsigned> counter{0};
  return file_name + "." + std::to_string(process_id()) + "." + std::to_string(counter++) + ".tmp";
}

// The process id in a temporary file's name of `file_name`, or 0 when it is not one.
long temporary_owner(const std::string& name, const std::string& file_name) {
  const std::string prefix = file_name + ".";
  if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - 4, 4, ".tmp") != 0) {
    return 0;
  }
  const std::string rest = name.substr(prefix.size());
  const size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0) return 0;
  try {
    size_t used = 0;
    const long pid = std::stol(rest.substr(0, dot), &used);
    return used == dot && pid > 0 ? pid : 0;
  } catch (...) {
    return 0;
  }
}

// A process killed while saving leaves its temporary file behind; those of processes that no
// longer exist are removed so that they do not pile up.
void remove_abandoned_temporaries(const fs::path& directory, const std::string& file_name) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const long pid = temporary_owner(entry.path().filename().string(), file_name);
    if (pid != 0 && !process_exists(static_cast<pid_t>(pid))) fs::remove(entry.path(), error);
  }
}

}  // namespace

Status write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path directory = target.parent_path();
  remove_abandoned_temporaries(directory, target.filename().string());
  const fs::path temporary = directory / temporary_name(target.filename().string());
  Fd file = MORVELLA_TRY(create_new_file(temporary, 0666));
  Status written = [&]() -> Status {
    MORVELLA_TRY(write_all(file, bytes));
    MORVELLA_TRY(sync(file));
    MORVELLA_TRY(file.close());
    return rename_entry(temporary, target);
  }();
  if (!written) {
    (void)remove_file(temporary);
    return written;
  }
  // The rename itself survives a power loss only once the folder is on disk too.
  (void)sync_directory(directory);
  return {};
}

}  // namespace morvella::os
