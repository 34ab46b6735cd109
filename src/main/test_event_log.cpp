#include "main/test_event_log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

namespace morvella::app::testing {
namespace {

class EventLogFile {
 public:
  explicit EventLogFile(const char* path)
      : fd_(::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)) {}
  ~EventLogFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  void write_line(const std::string& line) {
    std::string text = line + "\n";
    if (fd_ >= 0) (void)!::write(fd_, text.data(), text.size());
  }

 private:
  int fd_;
};

class EventLogComponent : public command::Component {
 public:
  explicit EventLogComponent(std::shared_ptr<EventLogFile> file)
      : Component("test-event-log"), file_(std::move(file)) {}
  void window_ready(window::Shell& shell, const std::string& label) override {
    file_->write_line("component: window-ready " + label);
    shell.listen(label, [file = file_](const window::WindowEvent& event) {
      file->write_line("listener: " + window::describe(event));
    });
  }
  void on_notification(window::Shell&, const window::LoopNotification& n) override {
    file_->write_line("component: " + window::describe(n));
  }
  void on_page_load(const std::string& label, native::PageLoadPhase phase,
                    const std::string& url) override {
    file_->write_line(std::string("component: page-load ") +
                      (phase == native::PageLoadPhase::Started ? "started " : "finished ") + label +
                      " " + url);
  }

 protected:
  Status setup(window::Shell&, const json::Value& settings) override {
    file_->write_line("component: initialise " + json::write_compact(settings));
    return {};
  }

 private:
  std::shared_ptr<EventLogFile> file_;
};

}  // namespace

void add_event_log(ShellBuilder& builder) {
  const char* path = std::getenv("MORVELLA_TEST_EVENT_LOG");
  if (path == nullptr || *path == '\0') return;
  auto file = std::make_shared<EventLogFile>(path);
  builder.components.add(std::make_shared<EventLogComponent>(file));
  builder.run_event = [file](window::Shell&, const window::LoopNotification& n) {
    file->write_line("callback: " + window::describe(n));
  };
}

}  // namespace morvella::app::testing
