/*
 * Starts threads and turns a refused start into a false result, with a mutex-guarded pair of
 * counters that can make chosen starts fail.
 */
#include "system/thread_start.h"

#include <cerrno>
#include <mutex>
#include <new>
#include <system_error>

#include "system/thread_faults.h"

namespace {

std::mutex g_fault_mutex;
int g_fault_after = 0;
int g_fault_count = 0;

// With after 2 and count 1, two calls lower g_fault_after to 0, the third fails and the fourth
// succeeds again.
bool InjectedFailure() {
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    if (g_fault_count == 0) return false;
    if (g_fault_after > 0) {
        --g_fault_after;
        return false;
    }
    --g_fault_count;
    return true;
}

}  // namespace

bool Start_Thread(std::thread& thread, std::function<void()> body) {
    try {
        if (InjectedFailure())
            throw std::system_error(EAGAIN, std::generic_category(), "injected thread start");
        // The thread passed in must not be joinable, as assigning over a running one ends the
        // process.
        thread = std::thread(std::move(body));
    } catch (const std::system_error&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

void FailThreadStarts(int after, int count) {
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    g_fault_after = after;
    g_fault_count = count;
}

void ClearThreadStartFaults() {
    FailThreadStarts(0, 0);
}

int PendingThreadStartFaults() {
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    return g_fault_count;
}
