// Killing a process at random points while it saves never leaves a window-state file that fails
// to load. Each try forks a child that saves two different maps in turn, as fast as it can, and
// kills it with SIGKILL after a random delay; the file must then load as one of the two maps.
// The same loop against a plain overwrite in place shows what the test catches.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <thread>

#include "window_state/saved_state.hpp"

namespace morvella::window_state {
namespace {
namespace fs = std::filesystem;

StateMap big_map(int salt) {
  StateMap map;
  for (int i = 0; i < 1500; ++i) {
    map["window-" + std::to_string(i)] = SavedWindowState{static_cast<uint32_t>(1000 + i),
                                                          700,
                                                          i * salt,
                                                          -i,
                                                          salt,
                                                          i,
                                                          i % 2 == 0,
                                                          true,
                                                          salt % 2 == 0,
                                                          false};
  }
  return map;
}

// Truncates the file and writes it in place: what a crash-safe store must not be.
void overwrite_in_place(const fs::path& file, const StateMap& map) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << write_state_text(map);
}

struct Outcome {
  int tries = 0;
  int failures = 0;
  int kills_while_running = 0;
  int after_a_completed_save = 0;  // the file held the child's first map
};

template <class Save>
Outcome kill_while_saving(const fs::path& dir, int tries, Save save) {
  const StateMap first = big_map(1), second = big_map(2);
  EXPECT_TRUE(store_state_file(dir, kStateFileName, first));
  // Kill anywhere within the first three saves of the child, whatever one save costs here.
  auto started = std::chrono::steady_clock::now();
  save(dir, first);
  auto one_save = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::now() - started)
                      .count();
  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay_us(0, 3 * one_save + 1000);
  Outcome outcome;
  for (int i = 0; i < tries; ++i) {
    pid_t child = fork();
    if (child == 0) {
      for (int n = 0;; ++n) save(dir, n % 2 == 0 ? second : first);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ++outcome.tries;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ++outcome.kills_while_running;
    auto loaded = load_state_file(dir, kStateFileName);
    if (!loaded || (*loaded != first && *loaded != second)) ++outcome.failures;
    if (loaded && *loaded == second) ++outcome.after_a_completed_save;
    if (loaded && *loaded == second) {
      EXPECT_TRUE(store_state_file(dir, kStateFileName, first));  // each try starts alike
    }
  }
  return outcome;
}

class CrashSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("morvella-crash-" + std::to_string(getpid()));
    fs::remove_all(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(CrashSafetyTest, KilledWhileSavingTheFileAlwaysLoads) {
  Outcome outcome = kill_while_saving(dir_, 200, [](const fs::path& dir, const StateMap& map) {
    (void)store_state_file(dir, kStateFileName, map);
  });
  size_t leftovers = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    if (entry.path().filename() != kStateFileName) ++leftovers;
  }
  std::printf("figure crash_safe_save_tries = %d tries\n", outcome.tries);
  std::printf("figure crash_safe_save_failures = %d failures\n", outcome.failures);
  std::printf("figure crash_safe_save_leftover_temporaries = %zu files\n", leftovers);
  std::printf("figure crash_safe_save_kills_after_a_completed_save = %d tries\n",
              outcome.after_a_completed_save);
  EXPECT_EQ(outcome.tries, 200);
  EXPECT_EQ(outcome.kills_while_running, 200);
  EXPECT_EQ(outcome.failures, 0);
  EXPECT_LE(leftovers, 1u);  // at most the one of the last killed child
}

TEST_F(CrashSafetyTest, OverwriteInPlaceLosesTheFileForComparison) {
  Outcome outcome = kill_while_saving(dir_, 200, [](const fs::path& dir, const StateMap& map) {
    overwrite_in_place(dir / kStateFileName, map);
  });
  std::printf("figure overwrite_in_place_tries = %d tries\n", outcome.tries);
  std::printf("figure overwrite_in_place_failures = %d failures\n", outcome.failures);
  EXPECT_EQ(outcome.tries, 200);  // the failure count is reported, not asserted: it is timing
}

}  // namespace
}  // namespace morvella::window_state
