#include "driver/address_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "system/bitmgr.h"

namespace {

// A thread's stack where the stack has no limit (the C library's default).
constexpr int64_t kDefaultStackBytes = int64_t{32} << 20;

int64_t AddressSpaceLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<int64_t>(limit.rlim_cur);
}

int64_t StackBytes() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kDefaultStackBytes;
    return static_cast<int64_t>(limit.rlim_cur);
}

// The address space mapped now, or -1 when it cannot be read.
int64_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return -1;
    long pages = -1;
    const int read = std::fscanf(statm, "%ld", &pages);
    std::fclose(statm);
    if (read != 1 || pages < 0) return -1;
    return static_cast<int64_t>(pages) * sysconf(_SC_PAGESIZE);
}

}  // namespace

int32_t Budget_Address_Space(int32_t threads, int64_t limit, int64_t mapped, int64_t stack,
                             int64_t accounted) {
    if (threads <= 1 || limit < 0) return threads;
    if (mapped < 0) return 1;
    // The calling thread keeps room for as much again as the process maps
    // now; each worker takes its stack, an arena, and twice the buffers
    // the run holds (its set, and its phones' work arrays).
    const int64_t room = limit - 2 * mapped;
    const int64_t per_worker = stack + kThreadArenaBytes + 2 * accounted;
    const int64_t workers = room > 0 ? room / per_worker : 0;
    if (workers < 2) return 1;
    return static_cast<int32_t>(std::min<int64_t>(threads, workers));
}

int32_t Budget_Address_Space(int32_t threads) {
    if (threads <= 1) return threads;
    return Budget_Address_Space(threads, AddressSpaceLimit(), MappedBytes(), StackBytes(),
                                TheBitMgr().current());
}
