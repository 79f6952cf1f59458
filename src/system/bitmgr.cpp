#include "system/bitmgr.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "system/alloc_faults.h"
#include "system/logfile.h"
#include "system/sysmgr.h"
#include "system/trace.h"

namespace {

int g_fault_after = 0;
int g_fault_count = 0;

// The host allocator, with the injected failures of the tests in front of it.
void* RawAlloc(size_t bytes) {
    if (g_fault_count > 0) {
        if (g_fault_after > 0) {
            --g_fault_after;
        } else {
            --g_fault_count;
            return nullptr;
        }
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

// count * size without overflow; negative products are never a valid request.
bool WithinLimit(int32_t count, int32_t size, int64_t& request) {
    request = static_cast<int64_t>(count) * static_cast<int64_t>(size);
    return request >= 0 && request <= BitMgr::kRequestLimit;
}

}  // namespace

void BitMgr_FailAllocations(int after, int count) {
    g_fault_after = after;
    g_fault_count = count;
}

void BitMgr_ClearAllocationFaults() {
    BitMgr_FailAllocations(0, 0);
}

void* BitMgr::Alloc(int32_t count, int32_t size, const char* label) {
    char message[512];
    int64_t request = 0;
    if (!WithinLimit(count, size, request)) {
        std::snprintf(message, sizeof message, "BitMgr: Request > malloc limit - %s", label);
        SysMgr_Quit(1, message);
    }
    void* block = RawAlloc(static_cast<size_t>(request));
    if (block == nullptr) {
        std::snprintf(message, sizeof message, "BitMgr: Malloc failed - %s", label);
        SysMgr_Quit(1, message);
    }
    const auto charged = static_cast<int64_t>(malloc_usable_size(block));
    current_ += charged;
    if (current_ > peak_) peak_ = current_;
    total_ += charged;
    return block;
}

void BitMgr::Free(void* block) {
    if (block == nullptr) {
        SysMgr_Warning("BitMgr: Freeing null pointer ?");
        return;
    }
    current_ -= static_cast<int64_t>(malloc_usable_size(block));
    std::free(block);
}

int BitMgr::Check(int32_t count, int32_t size) {
    int64_t request = 0;
    if (!WithinLimit(count, size, request)) return 0;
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
                static_cast<long>(current_), static_cast<long>(peak_), static_cast<long>(total_));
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
