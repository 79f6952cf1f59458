/*
 * Holds one path ending under a mutex, and FioMgr_CloseFails compares it with the end of each path
 * it is given.
 */
#include "system/close_faults.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_armed{false};
std::mutex g_mutex;
std::string g_path_end;

}  // namespace

void FioMgr_FailClosesOf(const char* path_end) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path_end = path_end;
    g_armed = true;
}

void FioMgr_ClearCloseFaults() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_armed = false;
    g_path_end.clear();
}

bool FioMgr_CloseFails(const std::string& path) {
    // Skips the lock while nothing is armed; g_armed is read again below because a clear may have
    // come between.
    if (!g_armed.load(std::memory_order_relaxed)) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_armed && path.size() >= g_path_end.size() &&
           path.compare(path.size() - g_path_end.size(), g_path_end.size(), g_path_end) == 0;
}
