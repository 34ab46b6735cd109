#pragma once
// Helpers for the end-to-end tests of the GTK backend: one application per test program, a
// loop run with a time limit, and child processes with captured output.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/application.hpp"

namespace morvella::backend_gtk::testing {

inline native::Application& app() {
  static std::unique_ptr<native::Application> instance = native::create_application();
  return *instance;
}

// Runs the loop with `callbacks`. Fails the test when `seconds` pass first.
inline void run_loop(native::ApplicationCallbacks callbacks, double seconds = 20) {
  auto& a = app();
  auto timed_out = std::make_shared<bool>(false);
  std::thread timer;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  timer = std::thread([&a, timed_out, deadline, stop] {
    while (!*stop && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!*stop) {
      a.post([&a, timed_out] {
        *timed_out = true;
        a.exit(1);
      });
    }
  });
  int code = a.run(std::move(callbacks));
  *stop = true;
  timer.join();
  EXPECT_FALSE(*timed_out) << "the scenario did not finish in time";
  EXPECT_EQ(code, 0);
}

// Runs the loop, calling `start` once launched.
inline void run_loop(std::function<void()> start, double seconds = 20) {
  native::ApplicationCallbacks callbacks;
  callbacks.launched = std::move(start);
  run_loop(std::move(callbacks), seconds);
}

// Calls `check` every 50 ms on the loop until it returns true.
inline void poll_until(std::function<bool()> check) {
  auto step = std::make_shared<std::function<void()>>();
  *step = [check, step] {
    if (check()) {
      *step = nullptr;  // breaks the cycle
      return;
    }
    g_timeout_add(
        50,
        [](gpointer p) -> gboolean {
          auto* s = static_cast<std::shared_ptr<std::function<void()>>*>(p);
          if (**s) (**s)();
          delete s;
          return G_SOURCE_REMOVE;
        },
        new std::shared_ptr<std::function<void()>>(step));
  };
  (*step)();
}

// Runs a shell command and returns its standard output.
inline std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Runs a command away from the loop, then `then(output)` on the loop.
inline void in_background(const std::string& command, std::function<void(std::string)> then) {
  std::thread([command, then] {
    std::string out = shell(command);
    app().post([then, out] { then(out); });
  }).detach();
}

inline std::string window_id(const std::string& title) {
  std::string id = shell("xdotool search --name '^" + title + "$' | head -1");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

}  // namespace morvella::backend_gtk::testing
