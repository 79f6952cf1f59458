/*
 * Wraps malloc with a size limit, run-wide byte counters and failures injected by tests. Alloc and
 * Check share the limit test and RawAlloc, but only Alloc charges the counters and ends the run on
 * failure. Free takes back from the current counter what Alloc charged, while peak and total never
 * fall. The BitMgr_ functions forward to the one object that TheBitMgr returns.
 */
#include "system/bitmgr.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "system/alloc_faults.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

// Injected failures; the counters change under the mutex only.
std::atomic<int> g_fault_count{0};
// Allocations still to succeed before the injected failures begin.
int g_fault_after = 0;
std::mutex g_fault_mutex;

// True when an injected failure takes this allocation.
bool InjectedFailure() {
    // This check without the lock keeps normal allocations off the mutex. It is repeated under the
    // lock because another thread may have taken the last failure in between.
    if (g_fault_count.load(std::memory_order_relaxed) == 0) return false;
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    if (g_fault_count.load(std::memory_order_relaxed) == 0) return false;
    // With after 2 and count 1, two allocations pass, the third fails and the fourth passes again.
    if (g_fault_after > 0) {
        --g_fault_after;
        return false;
    }
    g_fault_count.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// The host allocator, with the injected failures of the tests in front of it.
void* RawAlloc(size_t bytes) {
    if (InjectedFailure()) return nullptr;
    // malloc(0) may return null, which callers would take for a failure.
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// count * size without overflow; negative products are never a valid request.
bool WithinLimit(int32_t count, int32_t size, int64_t& request) {
    // Widened before multiplying, since the product of two 32-bit values always fits in 64 bits.
    request = static_cast<int64_t>(count) * static_cast<int64_t>(size);
    return request >= 0 && request <= BitMgr::kRequestLimit;
}

}  // namespace

void BitMgr_FailAllocations(int after, int count) {
    std::lock_guard<std::mutex> lock(g_fault_mutex);
    g_fault_after = after;
    g_fault_count.store(count, std::memory_order_relaxed);
}

void BitMgr_ClearAllocationFaults() {
    BitMgr_FailAllocations(0, 0);
}

int BitMgr_PendingAllocationFaults() {
    return g_fault_count.load(std::memory_order_relaxed);
}

void* BitMgr::Alloc(int32_t count, int32_t size, const char* label) {
    char message[512];
    int64_t request = 0;
    if (!WithinLimit(count, size, request)) {
        std::snprintf(message, sizeof message, "BitMgr: Request > malloc limit - %s", label);
        // The code below relies on the quit not returning.
        SysMgr_Quit(1, message);
    }
    void* block = RawAlloc(static_cast<size_t>(request));
    if (block == nullptr) {
        std::snprintf(message, sizeof message, "BitMgr: Malloc failed - %s", label);
        SysMgr_Quit(1, message);
    }
    // The usable size can exceed the request. Free measures the block the same way, so the two
    // charges cancel out.
    const auto charged = static_cast<int64_t>(malloc_usable_size(block));
    const int64_t now = current_.fetch_add(charged, std::memory_order_relaxed) + charged;
    int64_t peak = peak_.load(std::memory_order_relaxed);
    // A failed exchange reloads peak, so the loop ends when this value is stored or another thread
    // has recorded one at least as high.
    while (now > peak && !peak_.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
    total_.fetch_add(charged, std::memory_order_relaxed);
    return block;
}

void BitMgr::Free(void* block) {
    if (block == nullptr) {
        SysMgr_Warning("BitMgr: Freeing null pointer ?");
        return;
    }
    // The size must be read before the block is freed.
    current_.fetch_sub(static_cast<int64_t>(malloc_usable_size(block)), std::memory_order_relaxed);
    std::free(block);
}

int BitMgr::Check(int32_t count, int32_t size) {
    int64_t request = 0;
    if (!WithinLimit(count, size, request)) return 0;
    // Tries a real allocation and gives it back uncharged. It can use up an injected failure, and
    // a later Alloc may still fail.
    void* block = RawAlloc(static_cast<size_t>(request));
    if (block == nullptr) return 0;
    std::free(block);
    return 1;
}

static_assert(sizeof(long) >= sizeof(int64_t), "the report prints the counters with %ld");

void BitMgr::Report() {
    if (BitMgrTrace.Log < 2) return;
    log_->section("Dynamic Memory Usage");
    log_->print("%-24s Current: %ld / Peak: %ld / Total: %ld\n", "Bytes",
                static_cast<long>(current()), static_cast<long>(peak()),
                static_cast<long>(total()));
    log_->flush();
}

void* BitMgr_Alloc(int32_t count, int32_t size, const char* label) {
    return TheBitMgr().Alloc(count, size, label);
}
void BitMgr_Free(void* block) {
    TheBitMgr().Free(block);
}
int BitMgr_Check(int32_t count, int32_t size) {
    return TheBitMgr().Check(count, size);
}
void BitMgr_Report() {
    TheBitMgr().Report();
}
