#include "driver/descriptor_budget.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>

namespace {

constexpr int64_t kUnlimited = int64_t{1} << 20;

int64_t OpenFileLimit() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kUnlimited;
    return std::min<int64_t>(static_cast<int64_t>(limit.rlim_cur), kUnlimited);
}

// The descriptors open now: the entries of /proc/self/fd but the listing's
// own, or, without it, every descriptor below the limit that is in use.
int32_t OpenDescriptors(int64_t limit) {
    int32_t open = 0;
    if (DIR* listing = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.') ++open;
        closedir(listing);
        return open - 1;
    }
    for (int fd = 0; fd < std::min<int64_t>(limit, int64_t{1} << 16); ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++open;
    return open;
}

}  // namespace

DescriptorBudget Budget_Descriptors(int32_t threads, int64_t limit, int32_t open) {
    const int64_t free = limit - open - kCommitFiles;
    // On one thread the committing thread is the only worker.
    int64_t workers = threads > 1 ? threads : 0;
    DescriptorBudget budget;
    budget.threads = threads;
    if (workers * kWorkerFiles > free) {
        workers = std::max<int64_t>(free, 0) / kWorkerFiles;
        if (workers < 2) workers = 0;
        budget.threads = workers > 1 ? static_cast<int32_t>(workers) : 1;
    }
    const int64_t kept = std::min(limit / 2, free - workers * kWorkerFiles);
    budget.kept_files = static_cast<int32_t>(std::max<int64_t>(kept, 0));
    return budget;
}

DescriptorBudget Budget_Descriptors(int32_t threads) {
    const int64_t limit = OpenFileLimit();
    return Budget_Descriptors(threads, limit, OpenDescriptors(limit));
}
