#include "window_state/saved_state.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "support/json.hpp"
#include "support/json_reader.hpp"
#include "support/os_error.hpp"

namespace morvella::window_state {
namespace fs = std::filesystem;

Result<WindowStateFlags> parse_state_flags(uint64_t number) {
  if (number > WindowStateFlags::kAllBits) {
    return fail("Invalid state flags bits: " + std::to_string(number));
  }
  return WindowStateFlags(static_cast<uint32_t>(number));
}

// Found by the JSON reader: the object form with members in any order, or the array form.
Status read_json(const json::Reader& r, const json::Value& v, SavedWindowState& s) {
  json::Record record(r, v, "struct SavedWindowState");
  record.required("width", s.width);
  record.required("height", s.height);
  record.required("x", s.x);
  record.required("y", s.y);
  record.required("prev_x", s.prev_x);
  record.required("prev_y", s.prev_y);
  record.required("maximized", s.maximized);
  record.required("visible", s.visible);
  record.required("decorated", s.decorated);
  record.required("fullscreen", s.fullscreen);
  record.accept_array_form();
  return record.finish();
}

std::string write_state_text(const StateMap& states) {
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, s] : states) {
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["width"] = s.width;
    state["height"] = s.height;
    state["x"] = s.x;
    state["y"] = s.y;
    state["prev_x"] = s.prev_x;
    state["prev_y"] = s.prev_y;
    state["maximized"] = s.maximized;
    state["visible"] = s.visible;
    state["decorated"] = s.decorated;
    state["fullscreen"] = s.fullscreen;
    root[label] = std::move(state);
  }
  return json::write_pretty(root);
}

Result<StateMap> parse_state_text(std::string_view text) { return json::read_text<StateMap>(text); }

namespace {

// Closes a descriptor when it goes out of scope.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the failure that a deferred write may only show here.
  Status close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return fail(os_error(errno));
    return {};
  }

 private:
  int fd_;
};

Status write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Temporary files are named "<file>.<pid>.<n>.tmp" beside the file.
std::string temporary_name(const std::string& file_name) {
  static std::atomic<unsigned> counter{0};
  return file_name + "." + std::to_string(::getpid()) + "." + std::to_string(counter++) + ".tmp";
}

// A process killed while saving leaves its temporary file behind; those of processes that no
// longer exist are removed so that they do not pile up.
void remove_abandoned_temporaries(const fs::path& directory, const std::string& file_name) {
  const std::string prefix = file_name + ".";
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    const std::string rest = name.substr(prefix.size());
    const size_t dot = rest.find('.');
    if (dot == std::string::npos || dot == 0) continue;
    long pid = 0;
    try {
      size_t used = 0;
      pid = std::stol(rest.substr(0, dot), &used);
      if (used != dot || pid <= 0) continue;
    } catch (...) {
      continue;
    }
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      fs::remove(entry.path(), error);
    }
  }
}

}  // namespace

Result<StateMap> load_state_file(const fs::path& directory, const std::string& file_name) {
  FileDescriptor fd(::open((directory / file_name).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail(os_error(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return parse_state_text(text);
}

Result<StateMap> load_state_file(const platform::AppDirectories& directories,
                                 const std::string& file_name) {
  auto directory = MORVELLA_TRY(directories.app_config_dir());
  return load_state_file(directory, file_name);
}

Status store_state_file(const fs::path& directory, const std::string& file_name,
                        const StateMap& states) {
  std::error_code error;
  fs::create_directories(directory, error);  // 0777 before the file-creation mask
  if (error) return fail(os_error(error.value()));
  remove_abandoned_temporaries(directory, file_name);

  const std::string text = write_state_text(states);
  const fs::path target = directory / file_name;
  const fs::path temporary = directory / temporary_name(file_name);
  FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error(errno));
  auto discard = [&](Error e) {
    ::unlink(temporary.c_str());
    return e;
  };
  if (auto written = write_all(fd.get(), text); !written) return discard(written.error());
  if (::fsync(fd.get()) != 0) return discard(fail(os_error(errno)));
  if (auto closed = fd.close(); !closed) return discard(closed.error());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(fail(os_error(errno)));
  // The rename itself survives a power loss only once the directory is on disk too.
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

Status store_state_file(const platform::AppDirectories& directories, const std::string& file_name,
                        const StateMap& states) {
  auto directory = MORVELLA_TRY(directories.app_config_dir());
  return store_state_file(directory, file_name, states);
}

}  // namespace morvella::window_state
