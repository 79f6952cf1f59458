// The open-file budget of a run's phone pass. Beside the descriptors open
// when the pass starts (standard streams, the training log, the forest file),
// every phone worker holds at most one file of its own at a time (a sequence
// file, or a vector file that is not kept), and the committing thread at most
// two (an output file, and "error.log" when a quit comes while it is open).
// What the limit on open files leaves beyond them goes to the kept vector
// files, at most half of the limit. When the limit leaves not even one file
// per worker, the phones run on fewer threads, down to one; the threads
// beyond one per phone open nothing and come only with every worker.
#pragma once

#include <cstdint>

struct DescriptorBudget {
    int32_t threads = 1;     // the threads the phones run on
    int32_t kept_files = 0;  // the vector files kept open
};

// Each phone worker's own file, and the committing thread's two.
inline constexpr int32_t kWorkerFiles = 1;
inline constexpr int32_t kCommitFiles = 2;

// threads: what RAMULEX_THREADS asks for; phones: the run's phones; limit:
// the limit on open files; open: the descriptors open now.
DescriptorBudget Budget_Descriptors(int32_t threads, int32_t phones, int64_t limit, int32_t open);
// The same for this process's limit and descriptors, now.
DescriptorBudget Budget_Descriptors(int32_t threads, int32_t phones);
