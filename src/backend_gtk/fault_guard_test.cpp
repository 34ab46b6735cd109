// The null-read guard: a near-null read of the guarded call is abandoned; every other fault
// reaches the handler installed before, or ends the process as it would without the guard.

#include "backend_gtk/fault_guard.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace morvella::backend_gtk {
namespace {

// Null plus an offset, as a member read through a null pointer faults. (Address 0 itself would
// be caught by UBSan's null check before it faults.)
constexpr std::uintptr_t kNearNull = 16;
constexpr int kPreviousHandlerExit = 42;

void read_at(std::uintptr_t address) {
  // Through a volatile copy, so the compiler neither folds the address nor warns about it.
  volatile std::uintptr_t opaque = address;
  (void)*reinterpret_cast<volatile const int*>(opaque);
}

// A mapped page nothing may read: a fault far from null.
std::uintptr_t far_address() {
  static void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return reinterpret_cast<std::uintptr_t>(page);
}

// The handler a test installs before the guard runs: it ends the process with a known code when
// it receives the fault at the expected address.
std::uintptr_t g_expected_address = 0;
void install_previous_handler(std::uintptr_t expected_address) {
  g_expected_address = expected_address;
  struct sigaction action {};
  action.sa_sigaction = [](int, siginfo_t* info, void*) {
    _exit(reinterpret_cast<std::uintptr_t>(info->si_addr) == g_expected_address
              ? kPreviousHandlerExit
              : 1);
  };
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
}

bool died_of_the_fault(int status) {
  // SIGSEGV by default; under AddressSanitizer its own handler reports the fault and aborts.
  return (WIFSIGNALED(status) && (WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGABRT)) ||
         (WIFEXITED(status) && WEXITSTATUS(status) != 0 &&
          WEXITSTATUS(status) != kPreviousHandlerExit);
}

class FaultGuard : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultGuard, ANearNullReadInsideTheCallIsAbandoned) {
  int steps = 0;
  EXPECT_FALSE(call_guarding_null_reads(
      [](void* data) {
        ++*static_cast<int*>(data);
        read_at(kNearNull);
        ++*static_cast<int*>(data);  // never reached
      },
      &steps));
  EXPECT_EQ(steps, 1);
  // The guard works again, and lets a call that does not fault finish.
  EXPECT_FALSE(call_guarding_null_reads([](void*) { read_at(kNearNull + 4096); }, nullptr));
  EXPECT_TRUE(call_guarding_null_reads([](void* data) { ++*static_cast<int*>(data); }, &steps));
  EXPECT_EQ(steps, 2);
  // The jump out of the handler leaves the thread's signal mask as it was.
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  EXPECT_FALSE(sigismember(&mask, SIGSEGV));
}

TEST_F(FaultGuard, EveryOtherFaultReachesThePreviousHandler) {
  // Far from null, inside the call.
  EXPECT_EXIT(
      {
        install_previous_handler(far_address());
        call_guarding_null_reads([](void*) { read_at(far_address()); }, nullptr);
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
  // Near null, but outside the call once it has returned.
  EXPECT_EXIT(
      {
        install_previous_handler(kNearNull);
        call_guarding_null_reads([](void*) {}, nullptr);
        read_at(kNearNull);
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
  // Near null, on another thread while the call runs.
  EXPECT_EXIT(
      {
        install_previous_handler(kNearNull);
        call_guarding_null_reads([](void*) { std::thread([] { read_at(kNearNull); }).join(); },
                                 nullptr);
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
}

TEST_F(FaultGuard, ARealCrashStaysACrash) {
  EXPECT_EXIT(call_guarding_null_reads([](void*) { read_at(far_address()); }, nullptr),
              died_of_the_fault, "");
  EXPECT_EXIT(
      {
        call_guarding_null_reads([](void*) {}, nullptr);
        read_at(kNearNull);
      },
      died_of_the_fault, "");
}

// A handler installed after the guard's first call: the guard puts itself back in front on its
// next call and hands that handler every fault that is not its own.
TEST_F(FaultGuard, AHandlerInstalledLaterStillGetsTheOtherFaults) {
  EXPECT_EXIT(
      {
        call_guarding_null_reads([](void*) {}, nullptr);
        install_previous_handler(far_address());  // ends with 1 on a near-null fault
        if (call_guarding_null_reads([](void*) { read_at(kNearNull); }, nullptr)) _exit(1);
        read_at(far_address());
      },
      ::testing::ExitedWithCode(kPreviousHandlerExit), "");
  // One that hands its faults back to the handler it replaced (ours) ends the process instead of
  // bouncing the fault between the two.
  EXPECT_EXIT(
      {
        call_guarding_null_reads([](void*) {}, nullptr);
        static struct sigaction replaced {};
        struct sigaction chaining {};
        chaining.sa_sigaction = [](int number, siginfo_t* info, void* context) {
          replaced.sa_sigaction(number, info, context);
        };
        chaining.sa_flags = SA_SIGINFO;
        sigemptyset(&chaining.sa_mask);
        sigaction(SIGSEGV, &chaining, &replaced);
        call_guarding_null_reads([](void*) {}, nullptr);
        read_at(far_address());
      },
      died_of_the_fault, "");
}

}  // namespace
}  // namespace morvella::backend_gtk
