// Prune_Trees on several threads, with the console, the training log and the
// output files exactly as a run of one phone after another leaves them.
//
// Workers (worker_pool.h) take the phones in ascending order, each on a
// buffer set of its own (the first worker on the program-wide set), at most
// twice as many workers ahead of the oldest phone not yet committed
// (phone_commits.h). While a phone runs, what it shows, logs and warns is
// captured and a quit is held. The forest file is read in phone order, one
// phone at a time, each phone through a leaf pointer table of its own
// (forest_turn.h). A worker writes its phone's new output files under their
// temporary names at the end of the phone, and its buffers are then free for
// its next phone. Threads without a phone take parts of the passes of the
// phones in work (helper_pool.h).
//
// The calling thread commits the phones in phone order: it replays a phone's
// captured output, then puts its new files in place (or deletes its old
// ones). The first phone that quits is reported once every phone before it
// is committed, through SysMgr_Quit on the calling thread, after the workers
// have been stopped and joined; the new files of the phones after it are
// removed then, never put in place.
#pragma once

#include <cstdint>

struct PhoneBuffers;
struct RunContext;

// threads: 2 or more. buffers: the program-wide set, the first worker's.
// False, with no phone run and nothing reported, when there is not the memory
// for the threads' buffers or no thread can be started (the caller then runs
// the phones on one); a worker that cannot make its buffer set, or whose
// thread cannot be started, leaves the phones to the others.
bool Prune_Phones_In_Parallel(const RunContext& run, PhoneBuffers& buffers, int32_t phones,
                              int32_t threads);
