#include "backend_gtk/fault_guard.hpp"

#include <setjmp.h>
#include <signal.h>

#include "support/mutex.hpp"

namespace morvella::backend_gtk {
namespace {

// Set only while a guarded call runs on this thread.
thread_local sigjmp_buf* t_guard_jump = nullptr;
// Set while this thread hands a fault on: a handler that was installed over ours and hands its
// faults back to us would otherwise bounce the fault between the two for ever.
thread_local bool t_passing_on = false;
// Held by the running guard; one guard at a time.
Mutex g_guard_mutex;
// The handler ours replaced, which receives every fault that is not a guarded call's.
struct sigaction g_previous;

bool is_near_null_fault(const siginfo_t* info) {
  // SEGV_MAPERR: an unmapped address. A general-protection fault also reports address 0, but as
  // SI_KERNEL, and a signal sent by kill() has no address at all: neither is a null read.
  return info->si_code == SEGV_MAPERR &&
         reinterpret_cast<std::uintptr_t>(info->si_addr) < kNearNullLimit;
}

void end_with_default_action(int signal_number, const siginfo_t* info) {
  // Restored here, the default action ends the process when the faulting instruction runs again
  // on return, just as it would have without the guard. A signal that no instruction raised is
  // sent again instead.
  signal(signal_number, SIG_DFL);
  if (info->si_code <= 0) raise(signal_number);
}

void pass_to_previous(int signal_number, siginfo_t* info, void* context) {
  if (t_passing_on) {
    end_with_default_action(signal_number, info);
    return;
  }
  t_passing_on = true;
  if (g_previous.sa_flags & SA_SIGINFO) {
    g_previous.sa_sigaction(signal_number, info, context);
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(signal_number);
  } else {
    end_with_default_action(signal_number, info);
  }
  t_passing_on = false;
}

void on_fault(int signal_number, siginfo_t* info, void* context) {
  if (t_guard_jump != nullptr && is_near_null_fault(info)) siglongjmp(*t_guard_jump, 1);
  pass_to_previous(signal_number, info, context);
}

// Puts our handler in place unless it still is. It then stays: installing and restoring it
// around every call cost two of the three system calls a guarded call made, on every request.
// Whoever installs a handler later takes the faults first; the check on each call puts ours back
// in front, with theirs as the one it passes faults on to.
void ensure_installed() REQUIRES(g_guard_mutex) {
  struct sigaction current {};
  sigaction(SIGSEGV, nullptr, &current);
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_fault) return;
  struct sigaction action {};
  action.sa_sigaction = on_fault;
  // SA_NODEFER: the fault does not block SIGSEGV while the handler runs, so jumping out of it
  // leaves the thread's signal mask as it was and the jump need not save and restore it.
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, &g_previous);
}

}  // namespace

bool call_guarding_null_reads(void (*call)(void* data), void* data) {
  MutexLock lock(g_guard_mutex);
  ensure_installed();
  sigjmp_buf jump;
  if (sigsetjmp(jump, 0) != 0) {  // back from on_fault
    t_guard_jump = nullptr;
    return false;
  }
  t_guard_jump = &jump;
  call(data);
  t_guard_jump = nullptr;
  return true;
}

}  // namespace morvella::backend_gtk
