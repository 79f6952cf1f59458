#include "system/mapped_copy.h"

#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The copy in progress on this thread, if any.
thread_local sigjmp_buf* t_copy = nullptr;
struct sigaction g_previous {};
bool g_installed = false;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* copy = t_copy) {
        t_copy = nullptr;
        // SA_NODEFER left the signal unblocked: jumping out of the handler
        // needs no mask restored.
        siglongjmp(*copy, 1);
    }
    // Not ours: the action before, for this signal and every later one.
    sigaction(SIGBUS, &g_previous, nullptr);
    if ((g_previous.sa_flags & SA_SIGINFO) != 0 && g_previous.sa_sigaction != nullptr) {
        g_previous.sa_sigaction(signal, info, context);
        return;
    }
    // A fault comes back when the instruction runs again; a signal sent
    // by another process is sent again.
    if (info == nullptr || info->si_code <= 0) raise(SIGBUS);
}

}  // namespace

bool MappedCopy_Prepare() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        g_installed = sigaction(SIGBUS, &action, &g_previous) == 0;
    });
    return g_installed;
}

bool MappedCopy(void* to, const void* from, size_t count) {
    sigjmp_buf copy;
    if (sigsetjmp(copy, 0) != 0) return false;
    t_copy = &copy;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, count);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_copy = nullptr;
    return true;
}
