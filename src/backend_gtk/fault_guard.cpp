#include "backend_gtk/fault_guard.hpp"

#include <setjmp.h>
#include <signal.h>

#include <mutex>

namespace morvella::backend_gtk {
namespace {

// Set only while a guarded call runs on this thread.
thread_local sigjmp_buf* t_guard_jump = nullptr;
// The handler the running guard replaced; one guard at a time, so it is never our own.
std::mutex g_guard_mutex;
struct sigaction g_previous;

bool is_near_null_fault(const siginfo_t* info) {
  // SEGV_MAPERR: an unmapped address. A general-protection fault also reports address 0, but as
  // SI_KERNEL, and a signal sent by kill() has no address at all: neither is a null read.
  return info->si_code == SEGV_MAPERR &&
         reinterpret_cast<std::uintptr_t>(info->si_addr) < kNearNullLimit;
}

void pass_to_previous(int signal_number, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal_number);
  } else {
    // The default action: restored here, it ends the process when the faulting instruction runs
    // again on return, just as it would have without the guard. A signal that no instruction
    // raised is sent again instead.
    signal(signal_number, SIG_DFL);
    if (info->si_code <= 0) raise(signal_number);
  }
}

void on_fault(int signal_number, siginfo_t* info, void* context) {
  if (t_guard_jump != nullptr && is_near_null_fault(info)) siglongjmp(*t_guard_jump, 1);
  pass_to_previous(signal_number, info, context);
}

}  // namespace

bool call_guarding_null_reads(void (*call)(void* data), void* data) {
  std::lock_guard lock(g_guard_mutex);
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previous);

  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {  // back from on_fault; 1: the signal mask is restored too
    t_guard_jump = nullptr;
    sigaction(SIGSEGV, &g_previous, nullptr);
    return false;
  }
  t_guard_jump = &jump;
  call(data);
  t_guard_jump = nullptr;
  sigaction(SIGSEGV, &g_previous, nullptr);
  return true;
}

}  // namespace morvella::backend_gtk
