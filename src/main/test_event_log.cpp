/*
 * Logs the program's life from three sides: component hooks, a listener on each window that
 * becomes ready, and the builder's run-event callback. All three share one file object, so their
 * lines appear in the order of the calls, and the prefix of a line tells which side it came from.
 */
#include "main/test_event_log.hpp"

#include <cstdlib>
#include <memory>

#include "os/io.hpp"
#include "os/open.hpp"

namespace morvella::app::testing {
namespace {

os::Fd open_or_none(const char* path) {
  auto file = os::open_for_appending(path, 0644);
  return file ? std::move(*file) : os::Fd();
}

class EventLogFile {
 public:
  explicit EventLogFile(const char* path) : file_(open_or_none(path)) {}
  void write_line(const std::string& line) {
    // The newline goes out with the text in one write_all call, and a failed write is ignored so
    // that logging cannot change the run under test.
    if (file_) (void)os::write_all(file_, line + "\n");
  }

 private:
  os::Fd file_;  // none when the log cannot be opened: the lines are dropped
};

class EventLogComponent : public command::Component {
 public:
  explicit EventLogComponent(std::shared_ptr<EventLogFile> file)
      : Component("test-event-log"), file_(std::move(file)) {}
  void window_ready(window::Shell& shell, const std::string& label) override {
    file_->write_line("component: window-ready " + label);
    // The listener captures the shared file rather than the component, so it stays valid even if
    // it outlives the component.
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
  // Assigning replaces any run-event callback set on the builder earlier.
  builder.run_event = [file](window::Shell&, const window::LoopNotification& n) {
    file->write_line("callback: " + window::describe(n));
  };
}

}  // namespace morvella::app::testing
