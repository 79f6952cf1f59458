// The open-file budget of a run's phone pass. Beside the descriptors open
// when the pass starts (standard streams, the training log, the forest file),
// every thread of the pass holds at most one file of its own at a time: a
// phone worker a sequence file, a vector file that is not kept or a new
// output file, and a thread that helps the phones in work (every thread
// beyond one per phone among them) a vector file of the frames it reads for
// them (frame_visits.h). The committing thread holds at most two (an output file,
// and "error.log" when a quit comes while it is open). What the limit on
// open files leaves beyond them goes to the kept vector files, at most half
// of the limit. When the limit leaves not even one file per thread, the
// phones run on fewer threads, down to one.
#pragma once

#include <cstdint>

struct DescriptorBudget {
    int32_t threads = 1;     // the threads the phones run on
    int32_t kept_files = 0;  // the vector files kept open
};

// Each thread's own file, and the committing thread's two.
inline constexpr int32_t kWorkerFiles = 1;
inline constexpr int32_t kCommitFiles = 2;

// threads: what RAMULEX_THREADS asks for; limit: the limit on open files;
// open: the descriptors open now.
DescriptorBudget Budget_Descriptors(int32_t threads, int64_t limit, int32_t open);
// The same for this process's limit and descriptors, now.
DescriptorBudget Budget_Descriptors(int32_t threads);
